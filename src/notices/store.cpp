#include "notices/store.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include "common/sqlite_files.hpp"
#include "notices/notify_markup.hpp"
#include "notices/toast.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

// AUTOINCREMENT: a row id is never handed out twice, not even after the newest rows are deleted.
constexpr const char* kTables =
    "CREATE TABLE IF NOT EXISTS NotificationHandler ("
    "  RecordId INTEGER PRIMARY KEY, PrimaryId TEXT NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS Notification ("
    "  Id INTEGER PRIMARY KEY AUTOINCREMENT, HandlerId INTEGER, Type TEXT NOT NULL, Payload BLOB,"
    "  ArrivalTime INTEGER);";

void escape_xml(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
}

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
  ~Statement() { sqlite3_finalize(stmt); }
  explicit operator bool() const { return stmt != nullptr; }
};

Status exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return {};
  std::string msg = err ? err : sqlite3_errmsg(db);
  sqlite3_free(err);
  return fail(msg);
}

std::optional<int> user_version(sqlite3* db) {
  Statement q(db, "PRAGMA user_version");
  if (!q || sqlite3_step(q.stmt) != SQLITE_ROW) return std::nullopt;
  return sqlite3_column_int(q.stmt, 0);
}

bool has_table(sqlite3* db, const char* name) {
  Statement q(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1");
  if (!q) return false;
  sqlite3_bind_text(q.stmt, 1, name, -1, SQLITE_STATIC);
  return sqlite3_step(q.stmt) == SQLITE_ROW;
}

// The first layout keyed rows by the notification server's id and kept each body as markup,
// which the Windows rules then stripped. The rows move to a table that numbers its own rows, with
// the ids they had, and each payload is written again as the plain texts it showed.
Status migrate_first_layout(sqlite3* db) {
  if (auto made = exec(db,
                       "CREATE TABLE NotificationNext ("
                       "  Id INTEGER PRIMARY KEY AUTOINCREMENT, HandlerId INTEGER, Type TEXT NOT NULL, Payload BLOB,"
                       "  ArrivalTime INTEGER);");
      !made)
    return made;
  {
    Statement rows(db, "SELECT Id, HandlerId, Type, Payload, ArrivalTime FROM Notification");
    Statement insert(db, "INSERT INTO NotificationNext VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!rows || !insert) return fail(sqlite3_errmsg(db));
    int step;
    while ((step = sqlite3_step(rows.stmt)) == SQLITE_ROW) {
      for (int column = 0; column < 5; ++column)
        sqlite3_bind_value(insert.stmt, column + 1, sqlite3_column_value(rows.stmt, column));
      if (sqlite3_column_type(rows.stmt, 3) == SQLITE_BLOB) {
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(rows.stmt, 3));
        const std::string_view old(blob ? blob : "", static_cast<std::size_t>(sqlite3_column_bytes(rows.stmt, 3)));
        const std::vector<std::string> pieces = toast_text_pieces(old, NoticeFormat::kWindows);
        const std::string payload = toast_payload(std::vector<std::string_view>(pieces.begin(), pieces.end()));
        sqlite3_bind_blob(insert.stmt, 4, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
      }
      if (sqlite3_step(insert.stmt) != SQLITE_DONE) return fail(sqlite3_errmsg(db));
      sqlite3_reset(insert.stmt);
      sqlite3_clear_bindings(insert.stmt);
    }
    if (step != SQLITE_DONE) return fail(sqlite3_errmsg(db));
  }
  return exec(db, "DROP TABLE Notification; ALTER TABLE NotificationNext RENAME TO Notification;");
}

// Creates the tables or brings them to the current layout, in one transaction so that a second
// process opening the same database waits and then finds the work done.
Status prepare_layout(sqlite3* db) {
  if (auto begun = exec(db, "BEGIN IMMEDIATE"); !begun) return begun;
  Status done = [&]() -> Status {
    const std::optional<int> version = user_version(db);
    if (!version) return fail(sqlite3_errmsg(db));
    if (*version >= NoticeStore::kLayoutVersion) return exec(db, kTables);
    if (has_table(db, "Notification"))
      if (auto moved = migrate_first_layout(db); !moved) return moved;
    if (auto made = exec(db, kTables); !made) return made;
    return exec(db, ("PRAGMA user_version = " + std::to_string(NoticeStore::kLayoutVersion)).c_str());
  }();
  if (done) done = exec(db, "COMMIT");
  if (!done) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  return done;
}

}  // namespace

std::string toast_payload(const std::vector<std::string_view>& texts) {
  std::string xml = "<toast><visual><binding template=\"ToastGeneric\">";
  for (std::string_view text : texts) {
    if (text.empty()) continue;
    xml += "<text>";
    escape_xml(xml, text);
    xml += "</text>";
  }
  xml += "</binding></visual></toast>";
  return xml;
}

Result<std::unique_ptr<NoticeStore>> NoticeStore::open(const fs::path& database, std::chrono::milliseconds lock_wait) {
  std::error_code ec;
  fs::create_directories(database.parent_path(), ec);
  ::chmod(database.parent_path().c_str(), 0700);
  if (std::optional<std::string> refused = sqlite_files_refusal(database))
    return fail("cannot open " + database.string() + ": " + *refused);
  keep_sqlite_to_ordinary_files();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = "cannot open " + database.string() + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return fail(msg);
  }
  ::chmod(database.c_str(), 0600);
  sqlite3_busy_timeout(db, static_cast<int>(lock_wait.count()));
  if (auto ready = prepare_layout(db); !ready) {
    sqlite3_close(db);
    return fail("cannot prepare the notification tables: " + ready.error());
  }
  return std::unique_ptr<NoticeStore>(new NoticeStore(db));
}

NoticeStore::~NoticeStore() { sqlite3_close(db_); }

void NoticeStore::set_lock_wait(std::chrono::milliseconds lock_wait) {
  sqlite3_busy_timeout(db_, static_cast<int>(lock_wait.count()));
}

Result<std::int64_t> NoticeStore::record(std::optional<std::int64_t> replacing, std::string_view app_name,
                                         std::string_view summary, std::string_view body,
                                         std::int64_t arrival_unix_ms) {
  auto rows = record_all({{replacing, app_name, summary, body, arrival_unix_ms}});
  if (!rows) return fail(rows.error());
  return rows->front();
}

Result<std::vector<std::int64_t>> NoticeStore::record_all(const std::vector<Notice>& notices) {
  if (auto begun = exec(db_, "BEGIN IMMEDIATE"); !begun) return fail(begun.error());
  std::vector<std::int64_t> rows;
  rows.reserve(notices.size());
  Status done;
  for (const Notice& notice : notices) {
    auto row = write(notice);
    if (!row) {
      done = fail(row.error());
      break;
    }
    rows.push_back(*row);
  }
  if (done) {
    Statement prune(db_,
                    "DELETE FROM Notification WHERE Id NOT IN "
                    "(SELECT Id FROM Notification ORDER BY ArrivalTime DESC, Id DESC LIMIT ?1)");
    if (prune) {
      sqlite3_bind_int(prune.stmt, 1, kKeptRows);
      sqlite3_step(prune.stmt);
    }
    done = exec(db_, "COMMIT");
  }
  if (!done) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return fail(done.error());
  }
  return rows;
}

Result<std::int64_t> NoticeStore::write(const Notice& notice) {
  const auto& [replacing, app_name, summary, body, arrival_unix_ms] = notice;
  const std::string body_text = notification_body_text(body);
  const std::string payload = toast_payload({summary, body_text});
  Statement handler(db_, "INSERT OR IGNORE INTO NotificationHandler (PrimaryId) VALUES (?1)");
  if (!handler) return fail(sqlite3_errmsg(db_));
  sqlite3_bind_text(handler.stmt, 1, app_name.data(), static_cast<int>(app_name.size()), SQLITE_TRANSIENT);
  if (sqlite3_step(handler.stmt) != SQLITE_DONE) return fail(sqlite3_errmsg(db_));
  // The list is ordered by arrival time alone, and a burst brings several notifications in one
  // millisecond: each one written comes after those already stored in its millisecond, by a
  // FILETIME tick (100 ns), so the list keeps the order they arrived (and were written) in.
  const std::string arrival =
      "(SELECT max(?4, IFNULL(max(ArrivalTime) + 1, ?4)) FROM Notification"
      " WHERE ArrivalTime >= ?4 AND ArrivalTime < ?4 + 10000)";
  const std::string update =
      "UPDATE Notification SET HandlerId = (SELECT RecordId FROM NotificationHandler WHERE PrimaryId = ?2),"
      " Type = 'toast', Payload = ?3, ArrivalTime = " +
      arrival + " WHERE Id = ?1";
  const std::string insert =
      "INSERT INTO Notification (HandlerId, Type, Payload, ArrivalTime) "
      "VALUES ((SELECT RecordId FROM NotificationHandler WHERE PrimaryId = ?2), 'toast', ?3, " +
      arrival + ")";
  // Runs one of the two writes; false when it failed.
  const auto run = [&](const std::string& sql) {
    Statement statement(db_, sql.c_str());
    if (!statement) return false;
    if (replacing) sqlite3_bind_int64(statement.stmt, 1, *replacing);
    sqlite3_bind_text(statement.stmt, 2, app_name.data(), static_cast<int>(app_name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(statement.stmt, 3, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement.stmt, 4, unix_ms_to_filetime(arrival_unix_ms));
    return sqlite3_step(statement.stmt) == SQLITE_DONE;
  };
  if (replacing) {
    if (!run(update)) return fail(sqlite3_errmsg(db_));
    if (sqlite3_changes(db_) > 0) return *replacing;
  }
  if (!run(insert)) return fail(sqlite3_errmsg(db_));
  return sqlite3_last_insert_rowid(db_);
}

std::vector<std::int64_t> NoticeStore::toast_ids() {
  std::vector<std::int64_t> ids;
  Statement q(db_, "SELECT Id FROM Notification WHERE lower(Type) LIKE '%toast%' ORDER BY ArrivalTime DESC, Id DESC");
  if (!q) return ids;
  while (sqlite3_step(q.stmt) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(q.stmt, 0));
  return ids;
}

}  // namespace quorvel

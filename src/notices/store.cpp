#include "notices/store.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include "notices/toast.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSchema =
    "PRAGMA busy_timeout = 1500;"
    "CREATE TABLE IF NOT EXISTS NotificationHandler ("
    "  RecordId INTEGER PRIMARY KEY, PrimaryId TEXT NOT NULL UNIQUE);"
    "CREATE TABLE IF NOT EXISTS Notification ("
    "  Id INTEGER PRIMARY KEY, HandlerId INTEGER, Type TEXT NOT NULL, Payload BLOB, ArrivalTime INTEGER);";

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

}  // namespace

std::string toast_payload(std::string_view summary, std::string_view body) {
  std::string xml = "<toast><visual><binding template=\"ToastGeneric\">";
  if (!summary.empty()) {
    xml += "<text>";
    escape_xml(xml, summary);
    xml += "</text>";
  }
  // The body is notification markup (<b>, <i>, <a>, entities) and is kept as such; the reader
  // decodes its entities and drops its tags, as a notification server shows it.
  if (!body.empty()) xml += "<text>" + std::string(body) + "</text>";
  xml += "</binding></visual></toast>";
  return xml;
}

Result<std::unique_ptr<NoticeStore>> NoticeStore::open(const fs::path& database) {
  std::error_code ec;
  fs::create_directories(database.parent_path(), ec);
  ::chmod(database.parent_path().c_str(), 0700);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = "cannot open " + database.string() + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return fail(msg);
  }
  ::chmod(database.c_str(), 0600);
  char* err = nullptr;
  if (sqlite3_exec(db, kSchema, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = std::string("cannot create the notification tables: ") + (err ? err : "unknown error");
    sqlite3_free(err);
    sqlite3_close(db);
    return fail(msg);
  }
  return std::unique_ptr<NoticeStore>(new NoticeStore(db));
}

NoticeStore::~NoticeStore() { sqlite3_close(db_); }

Status NoticeStore::record(std::uint32_t id, std::string_view app_name, std::string_view summary,
                           std::string_view body, std::int64_t arrival_unix_ms) {
  const std::string payload = toast_payload(summary, body);
  sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  {
    Statement handler(db_, "INSERT OR IGNORE INTO NotificationHandler (PrimaryId) VALUES (?1)");
    if (handler) {
      sqlite3_bind_text(handler.stmt, 1, app_name.data(), static_cast<int>(app_name.size()), SQLITE_TRANSIENT);
      sqlite3_step(handler.stmt);
    }
    Statement row(db_,
                  "INSERT OR REPLACE INTO Notification (Id, HandlerId, Type, Payload, ArrivalTime) "
                  "VALUES (?1, (SELECT RecordId FROM NotificationHandler WHERE PrimaryId = ?2), 'toast', ?3, ?4)");
    if (!row) {
      std::string msg = sqlite3_errmsg(db_);
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return fail(msg);
    }
    sqlite3_bind_int64(row.stmt, 1, id);
    sqlite3_bind_text(row.stmt, 2, app_name.data(), static_cast<int>(app_name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(row.stmt, 3, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(row.stmt, 4, unix_ms_to_filetime(arrival_unix_ms));
    if (sqlite3_step(row.stmt) != SQLITE_DONE) {
      std::string msg = sqlite3_errmsg(db_);
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      return fail(msg);
    }
    Statement prune(db_,
                    "DELETE FROM Notification WHERE Id NOT IN "
                    "(SELECT Id FROM Notification ORDER BY ArrivalTime DESC LIMIT ?1)");
    if (prune) {
      sqlite3_bind_int(prune.stmt, 1, kKeptRows);
      sqlite3_step(prune.stmt);
    }
  }
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string msg = sqlite3_errmsg(db_);
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return fail(msg);
  }
  return {};
}

std::vector<std::uint32_t> NoticeStore::toast_ids() {
  std::vector<std::uint32_t> ids;
  Statement q(db_, "SELECT Id FROM Notification WHERE lower(Type) LIKE '%toast%' ORDER BY ArrivalTime DESC");
  if (!q) return ids;
  while (sqlite3_step(q.stmt) == SQLITE_ROW) ids.push_back(static_cast<std::uint32_t>(sqlite3_column_int64(q.stmt, 0)));
  return ids;
}

}  // namespace quorvel

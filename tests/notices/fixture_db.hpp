/*
 * Builds notification databases for tests in SQLite. The constructor opens or creates the file and
 * makes the NotificationHandler and Notification tables. After that, add and handler insert rows
 * through bound statements, and count and handle let tests inspect the result. Failures to open
 * the file or to run exec's SQL throw runtime_error, while the results of inserts are not checked.
 */
#pragma once
// Notification databases in the Windows notification centre's shape, built row by row.
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <variant>

namespace quorvel::testing {

struct Row {
  // Left as monostate, nothing is bound to the Id parameter, so the column stays NULL.
  std::variant<std::monostate, long long, std::string> id;  // NULL, integer or text
  std::string payload;
  // When false, the payload is bound as a blob rather than as text.
  bool payload_as_text = false;
  long long arrival = 0;
  std::string type = "toast";
  long long handler = 0;  // 0: no handler row
  long long record_id = 0;
};

class FixtureDb {
 public:
  explicit FixtureDb(const std::filesystem::path& path) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open fixture");
    // Id and Payload have no declared type, so each keeps the storage class it was bound with:
    // integer, text or blob.
    exec(
        "CREATE TABLE NotificationHandler (RecordId INTEGER PRIMARY KEY, PrimaryId TEXT);"
        "CREATE TABLE Notification (Id, HandlerId INTEGER, Type TEXT, Payload, ArrivalTime, RecordId INTEGER);");
  }
  ~FixtureDb() { sqlite3_close(db_); }

  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // SQLite may leave err null, so "?" takes its place in the message.
      std::string msg = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(msg);
    }
  }
  void handler(long long record_id, const std::string& primary) {
    sqlite3_stmt* s;
    sqlite3_prepare_v2(db_, "INSERT INTO NotificationHandler VALUES (?1, ?2)", -1, &s, nullptr);
    sqlite3_bind_int64(s, 1, record_id);
    sqlite3_bind_text(s, 2, primary.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(s);
    sqlite3_finalize(s);
  }
  void add(const Row& r) {
    sqlite3_stmt* s;
    sqlite3_prepare_v2(db_, "INSERT INTO Notification VALUES (?1, ?2, ?3, ?4, ?5, ?6)", -1, &s, nullptr);
    if (auto* n = std::get_if<long long>(&r.id)) sqlite3_bind_int64(s, 1, *n);
    if (auto* t = std::get_if<std::string>(&r.id)) sqlite3_bind_text(s, 1, t->c_str(), -1, SQLITE_TRANSIENT);
    if (r.handler) sqlite3_bind_int64(s, 2, r.handler);
    sqlite3_bind_text(s, 3, r.type.c_str(), -1, SQLITE_TRANSIENT);
    if (r.payload_as_text)
      sqlite3_bind_text(s, 4, r.payload.c_str(), -1, SQLITE_TRANSIENT);
    else
      sqlite3_bind_blob(s, 4, r.payload.data(), static_cast<int>(r.payload.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 5, r.arrival);
    // A record_id of 0 leaves RecordId NULL, just as a handler of 0 leaves HandlerId NULL.
    if (r.record_id) sqlite3_bind_int64(s, 6, r.record_id);
    sqlite3_step(s);
    sqlite3_finalize(s);
  }
  // The where clause is pasted into the SQL, and the default "1" counts every row.
  long long count(const std::string& where = "1") {
    sqlite3_stmt* s;
    sqlite3_prepare_v2(db_, ("SELECT count(*) FROM Notification WHERE " + where).c_str(), -1, &s, nullptr);
    sqlite3_step(s);
    long long n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return n;
  }
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// The texts are inserted as they are, without escaping.
inline std::string toast_xml(const std::string& texts) {
  return "<toast><visual><binding template=\"ToastGeneric\">" + texts + "</binding></visual></toast>";
}

// FILETIME ticks of a Unix millisecond.
inline long long ticks(long long unix_ms) { return (unix_ms + 11644473600000LL) * 10000; }

}  // namespace quorvel::testing

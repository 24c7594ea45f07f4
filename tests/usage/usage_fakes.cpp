/*
 * Gives the usage tests a real store on a file of its own, plus reads and writes of that file
 * through separate SQLite connections. TestStore opens the store and installs it in its slot at
 * construction, throwing on failure. exec_sql and query_text each open, use and close their own
 * connection.
 */
#include "usage/usage_fakes.hpp"

#include <sqlite3.h>

#include <stdexcept>

#include "usage/usage_time.hpp"

namespace quorvel::testing {

std::int64_t local_time(const std::string& key, int hh, int mm, int ss, std::int64_t offset) {
  // The offset is subtracted, so with offset 3600, 09:00:00 gives the day key's value plus 32400
  // minus 3600.
  return parse_day_key(key) + hh * 3600 + mm * 60 + ss - offset;
}

TestStore::TestStore(const std::filesystem::path& dir, FakeUsageTime& time) : path(dir / "usage.db") {
  auto opened = UsageStore::open(path, time);
  if (!opened) throw std::runtime_error(opened.error());
  slot.install(std::move(*opened));
}

UsageStore& TestStore::store() {
  UsageStore* raw = nullptr;
  // The address taken inside the section is used after it ends, relying on the slot keeping the
  // store installed.
  slot.with_store([&](UsageStore& s) {
    raw = &s;
    return true;
  });
  return *raw;
}

void exec_sql(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open test db");
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // The message is copied before sqlite3_free releases its buffer.
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("sql failed: " + message);
}

std::string query_text(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open test db");
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot prepare " + sql);
  }
  std::string out;
  bool first_row = true;
  // For example, two rows of two columns give "a|b\nc|NULL".
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    if (!first_row) out += "\n";
    first_row = false;
    for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
      if (c) out += "|";
      const unsigned char* text = sqlite3_column_text(stmt, c);
      out += text ? reinterpret_cast<const char*>(text) : "NULL";
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return out;
}

}  // namespace quorvel::testing

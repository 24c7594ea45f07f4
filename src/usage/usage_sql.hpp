#pragma once
// A prepared statement borrowed from the store's cache: bound, stepped, then reset on scope exit.
// Every step's result goes to the store, which keeps the first one that says the file is damaged.
#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "usage/usage_store.hpp"

namespace quorvel {

class Stmt {
 public:
  // When `sql` cannot be prepared, every call fails quietly.
  Stmt(UsageStore& store, const char* sql) : store_(store), stmt_(store.statement(sql)) {}
  ~Stmt() {
    if (stmt_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  Stmt& bind(int index, std::int64_t value) {
    if (stmt_) sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Stmt& bind(int index, std::string_view text) {
    if (stmt_) sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& bind(int index, std::optional<std::int64_t> value) {
    if (stmt_) value ? sqlite3_bind_int64(stmt_, index, *value) : sqlite3_bind_null(stmt_, index);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step() {
    if (!stmt_) return SQLITE_MISUSE;
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) store_.note_result(rc);
    return rc;
  }
  // Runs a statement that returns no rows; true on success.
  bool run() { return step() == SQLITE_DONE; }

  // Typed column reads: nullopt when the column holds another type (the row is then skipped).
  std::optional<std::int64_t> integer(int col) const {
    if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return std::nullopt;
    return sqlite3_column_int64(stmt_, col);
  }
  std::optional<std::string> text(int col) const {
    if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT) return std::nullopt;
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(stmt_, col)));
  }

 private:
  UsageStore& store_;
  sqlite3_stmt* stmt_;
};

}  // namespace quorvel

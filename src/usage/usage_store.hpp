#pragma once
// The usage database "usage.db" and the process-wide store around its one connection.
//
// Tables: apps (one row per application id), sessions (one row per foreground period), prefs
// (usage settings as key/value text). The store owns the connection, the settings and the state
// of the session tracker; one mutex guards all of it, and every user holds it for the whole of
// its reads, computations and writes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "common/result.hpp"
#include "usage/usage_time.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel {

struct OpenSession {
  std::optional<std::int64_t> focus_id;
  std::string app_id;
  std::string name;
  std::string process_name;
  std::string category;
  std::int64_t started_at = 0;
};

struct FinishedSession {
  std::optional<std::int64_t> focus_id;
  std::string app_id;
  std::string name;
  std::string process_name;
  std::string category;
  std::int64_t started_at = 0;
  std::int64_t ended_at = 0;
};

struct WriteOutcome {
  bool written = false;
  std::int64_t row_id = 0;
};

class UsageStore {
 public:
  // Opens (creating when missing) the file at `path`, runs the schema, hides the program's own
  // row, loads the settings (with the one idle migration) and purges old sessions. Fails with
  // "usage db: <reason>" when the file cannot be opened.
  static Result<std::unique_ptr<UsageStore>> open(const std::filesystem::path& path, const UsageTime& time);
  ~UsageStore();
  UsageStore(const UsageStore&) = delete;
  UsageStore& operator=(const UsageStore&) = delete;

  sqlite3* db() const { return db_; }
  // The prepared statement for `sql`, prepared once and kept; null when it cannot be prepared.
  sqlite3_stmt* statement(const char* sql);
  const UsageTime& time() const { return time_; }

  bool pref_get_bool(std::string_view key, bool fallback) const;
  std::int64_t pref_get_int(std::string_view key, std::int64_t fallback) const;
  Status pref_set(std::string_view key, std::string_view value);

  // Upserts the application row and writes one session row: an update of `row_to_update` when
  // given (an insert when that row is gone), else an insert.
  WriteOutcome usage_write_session(const FinishedSession& session, std::optional<std::int64_t> row_to_update);
  // Stores a finished session unless it is the program's own; replaces its live row when it has one.
  void usage_record_if_not_self(const FinishedSession& session);
  void usage_purge_old_sessions();
  // Seconds of the open session that its live row does not hold yet.
  std::int64_t open_session_unwritten_secs(std::int64_t now) const;

  // Settings.
  bool enabled = true;
  bool paused = false;
  std::optional<std::int64_t> idle_threshold_secs = 900;
  std::int64_t retention_days = 90;
  std::int64_t next_focus_id = 1;

  // Tracker state.
  std::optional<std::int64_t> last_sample_at;
  std::optional<std::int64_t> current_focus_id;
  std::optional<OpenSession> open_session;
  std::optional<std::int64_t> live_row_id;
  std::int64_t live_row_started_at = 0;
  std::int64_t live_row_written_at = 0;

 private:
  UsageStore(sqlite3* db, const UsageTime& time) : db_(db), time_(time) {}
  sqlite3* db_;
  const UsageTime& time_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// Thrown out of a locked section only by faults (out of memory, a broken invariant); the slot
// then marks the store unusable.
class UsageStoreSlot {
 public:
  UsageStoreSlot() = default;
  UsageStoreSlot(const UsageStoreSlot&) = delete;
  UsageStoreSlot& operator=(const UsageStoreSlot&) = delete;

  // Fills the slot once; a second store is dropped (its connection closed) and false returned.
  bool install(std::unique_ptr<UsageStore> store);
  // True once a store is installed (usable or not).
  bool installed() const;

  // Runs fn(store) with the store's mutex held and the section's writes in one transaction.
  // nullopt when there is no store or it is unusable. A section that throws rolls its writes back,
  // leaves the store unusable for good and rethrows.
  template <class Fn>
  auto with_store(Fn&& fn) -> std::optional<decltype(fn(std::declval<UsageStore&>()))>;

 private:
  void begin(UsageStore& store);
  void commit(UsageStore& store);
  void abandon(UsageStore& store);

  mutable std::mutex mutex_;
  std::unique_ptr<UsageStore> store_;
  bool unusable_ = false;
};

// The one store of the process.
UsageStoreSlot& usage_store_slot();

// Opens the file at `path` (its folder is created first) and installs it into `slot`.
Status open_usage_store(UsageStoreSlot& slot, const std::filesystem::path& path, const UsageTime& time);

template <class Fn>
auto UsageStoreSlot::with_store(Fn&& fn) -> std::optional<decltype(fn(std::declval<UsageStore&>()))> {
  using R = decltype(fn(std::declval<UsageStore&>()));
  static_assert(!std::is_void_v<R>, "a locked section returns a value (true when it has nothing to say)");
  std::lock_guard lock(mutex_);
  if (!store_ || unusable_) return std::nullopt;
  begin(*store_);
  try {
    std::optional<R> result(fn(*store_));
    commit(*store_);
    return result;
  } catch (...) {
    abandon(*store_);
    unusable_ = true;
    throw;
  }
}

}  // namespace quorvel

#pragma once
// The usage database "usage.db" and the process-wide store around its one connection.
//
// Tables: apps (one row per application id), sessions (one row per foreground period), prefs
// (usage settings as key/value text). The store owns the connection, the settings and the state
// of the session tracker; one mutex guards all of it, and every user holds it for the whole of
// its reads, computations and writes.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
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

// What the store keeps in memory: the settings and the state of the session tracker. A change
// whose writes fail puts these back as they were, so memory never says what the file does not.
struct UsageStoreFields {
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
};

// How reading a database file's settings ended.
struct UsageLoad {
  enum class Outcome {
    Loaded,
    Busy,        // another connection holds the file: try again later
    Unreadable,  // the file cannot be read as a usage database (not a database, damaged, I/O)
  } outcome;
  std::string reason;  // SQLite's words, when not loaded
};

class UsageStore : public UsageStoreFields {
 public:
  // Opens (creating when missing) the file at `path` without reading it yet. Fails with SQLite's
  // reason when it cannot open it (a folder in its place, no permission).
  static Result<std::unique_ptr<UsageStore>> connect(const std::filesystem::path& path, const UsageTime& time);
  // Checks that the whole file reads as a sound database, then runs the schema, hides the
  // program's own row, reads the settings (with the one idle migration) and purges old sessions,
  // waiting at most `lock_wait` in all for other connections' locks. A damaged file is left as it
  // is: nothing is written to it. Only the check and the settings' reads decide the outcome: a
  // setting that cannot be read is not its default, so the store is not loaded then. The other
  // steps report nothing when they fail.
  UsageLoad load(std::chrono::milliseconds lock_wait);
  // connect() and load(), for tools and tests; a busy or unreadable file fails with "usage db: ...".
  static Result<std::unique_ptr<UsageStore>> open(const std::filesystem::path& path, const UsageTime& time);
  ~UsageStore();
  UsageStore(const UsageStore&) = delete;
  UsageStore& operator=(const UsageStore&) = delete;

  sqlite3* db() const { return db_; }
  // The prepared statement for `sql`, prepared once and kept; null when it cannot be prepared.
  sqlite3_stmt* statement(const char* sql);
  const UsageTime& time() const { return time_; }
  // The connection's last error, as SQLite words it.
  std::string last_error() const;

  // From now on, statements wait at most `wait` in all for other connections' locks.
  void limit_lock_wait(std::chrono::milliseconds wait);
  // Whether a statement gave up waiting for another connection's lock since limit_lock_wait().
  bool lock_wait_ran_out() const { return lock_wait_ran_out_; }

  // Why a statement failed: SQLite's primary result code and its words.
  struct SqlError {
    int code;
    std::string message;
  };
  // A stored setting: its text, nothing when it was never stored, or why it cannot be read.
  std::expected<std::optional<std::string>, SqlError> pref_get(std::string_view key);
  Status pref_set(std::string_view key, std::string_view value);

  // Upserts the application row and writes one session row: an update of `row_to_update` when
  // given (an insert when that row is gone), else an insert. Not written when either fails.
  WriteOutcome usage_write_session(const FinishedSession& session, std::optional<std::int64_t> row_to_update);
  // Stores a finished session unless it is the program's own; replaces its live row when it has
  // one. Fails when the session could not be written.
  Status usage_record_if_not_self(const FinishedSession& session);
  Status usage_purge_old_sessions();
  // Seconds of the open session that its live row does not hold yet.
  std::int64_t open_session_unwritten_secs(std::int64_t now) const;

 private:
  UsageStore(sqlite3* db, const UsageTime& time) : db_(db), time_(time) {}
  // Whether every page of the file reads as a sound database (Loaded), or why not.
  UsageLoad check_soundness();
  static int wait_for_lock(void* store, int attempt);
  sqlite3* db_;
  const UsageTime& time_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  std::chrono::steady_clock::time_point lock_deadline_{};
  bool lock_wait_ran_out_ = false;
};

// Why a locked section did not run, or did not keep its writes.
struct UsageStoreError {
  enum class Kind {
    Unavailable,  // no store: never opened, or retired after a fault
    NotLoaded,    // the settings could not be read yet: another process holds the file, or it
                  // cannot be read as a usage database (damaged, not a database, not openable)
    NotStored,    // a statement or the commit failed; the section's writes were rolled back
  } kind;
  std::string reason;
};

template <class T>
using UsageOutcome = std::expected<T, UsageStoreError>;

// The sentence of a refused command: `what` and the reason, "... (database or disk is full).".
std::string usage_refusal(std::string_view what, const UsageStoreError& error);

// How long a locked section waits in all for another connection's lock. The commands run on the
// main thread and the tracker holds the store's mutex meanwhile, so this is the longest a usage
// command can stall the interface because of another process. After a section ran out of it, the
// next ones do not wait at all until one gets through, so a file held for long costs one wait.
inline constexpr std::chrono::milliseconds kUsageLockWait{1000};
// At start-up, on the main thread: how long to wait for a lock before going on without the
// settings and reading them in the background.
inline constexpr std::chrono::milliseconds kUsageStartLockWait{500};
// Why the settings are not read while another process holds the file.
inline constexpr std::string_view kUsageBusyReason = "the usage database is busy";

class UsageStoreSlot {
 public:
  UsageStoreSlot() = default;
  UsageStoreSlot(const UsageStoreSlot&) = delete;
  UsageStoreSlot& operator=(const UsageStoreSlot&) = delete;

  // Fills the slot once; a second store is dropped (its connection closed) and false returned.
  bool install(std::unique_ptr<UsageStore> store);
  // The settings cannot be read yet, for `reason` (SQLite's words, or kUsageBusyReason); they are
  // tried again in the background and install() follows once they are read. Meanwhile every
  // section is refused as NotLoaded with that reason.
  void mark_waiting(std::string reason);
  // True once a store is installed or being waited for (usable or not).
  bool installed() const;

  // Runs fn(store) with the store's mutex held and the section's writes in one transaction.
  // Fails without running fn when there is no loaded store. Statements' failures are fn's own
  // business; a commit that fails rolls the writes back and gives NotStored (memory is left as
  // fn left it). A section that throws rolls its writes back, leaves the store unusable for good
  // and rethrows.
  template <class Fn>
  auto with_store(Fn&& fn) -> UsageOutcome<decltype(fn(std::declval<UsageStore&>()))>;

  // Like with_store for a change the caller answers for: fn returns Result<R>. When fn fails or
  // the commit fails, the writes are rolled back and the store's fields put back as they were
  // before fn ran, and the answer is NotStored with the reason.
  template <class Fn>
  auto change_store(Fn&& fn) -> UsageOutcome<typename decltype(fn(std::declval<UsageStore&>()))::value_type>;

 private:
  std::optional<UsageStoreError> refusal() const;
  void begin(UsageStore& store);
  Status commit(UsageStore& store);
  void abandon(UsageStore& store);

  mutable std::mutex mutex_;
  std::unique_ptr<UsageStore> store_;
  std::optional<std::string> waiting_for_;  // why the settings are not read yet
  bool unusable_ = false;
  bool lock_busy_ = false;  // the last section ran out of its lock wait
};

// The one store of the process.
UsageStoreSlot& usage_store_slot();

// Called again and again in the background until it answers true: one more attempt at reading
// a store that could not be read at start.
using UsageLoadRetry = std::function<bool()>;
// Runs a retry in the background; fails when it cannot be started.
using UsageLoadScheduler = std::function<Status(UsageLoadRetry)>;
// A thread "usage-load" that tries every 2 s until the settings are read.
Status retry_usage_load_in_background(UsageLoadRetry retry);

// Opens the file at `path` (its folder is created first) and installs it into `slot`. A file that
// cannot be used now never stops start-up: when another connection holds it (after waiting at
// most kUsageStartLockWait), or it cannot be opened or read as a usage database (damaged, text,
// a folder in its place, no permission), the slot waits with the reason and `schedule` takes
// over. Each retry reads a held file again; a file that could not be read is opened again only
// once it has changed on disk (replaced, removed, its mode changed), and is never written to.
// Fails only when `schedule` cannot start.
Status open_usage_store(UsageStoreSlot& slot, const std::filesystem::path& path, const UsageTime& time,
                        const UsageLoadScheduler& schedule = retry_usage_load_in_background);

template <class Fn>
auto UsageStoreSlot::with_store(Fn&& fn) -> UsageOutcome<decltype(fn(std::declval<UsageStore&>()))> {
  using R = decltype(fn(std::declval<UsageStore&>()));
  static_assert(!std::is_void_v<R>, "a locked section returns a value (true when it has nothing to say)");
  std::lock_guard lock(mutex_);
  if (auto refused = refusal()) return std::unexpected(std::move(*refused));
  begin(*store_);
  try {
    R result = fn(*store_);
    if (Status committed = commit(*store_); !committed)
      return std::unexpected(UsageStoreError{UsageStoreError::Kind::NotStored, committed.error()});
    return result;
  } catch (...) {
    abandon(*store_);
    unusable_ = true;
    throw;
  }
}

template <class Fn>
auto UsageStoreSlot::change_store(Fn&& fn)
    -> UsageOutcome<typename decltype(fn(std::declval<UsageStore&>()))::value_type> {
  using R = typename decltype(fn(std::declval<UsageStore&>()))::value_type;
  std::lock_guard lock(mutex_);
  if (auto refused = refusal()) return std::unexpected(std::move(*refused));
  const UsageStoreFields before = *store_;
  begin(*store_);
  try {
    auto result = fn(*store_);
    Status committed = result ? commit(*store_) : Status(fail(result.error()));
    if (!committed) {
      abandon(*store_);
      static_cast<UsageStoreFields&>(*store_) = before;
      return std::unexpected(UsageStoreError{UsageStoreError::Kind::NotStored, committed.error()});
    }
    if constexpr (std::is_void_v<R>)
      return {};
    else
      return std::move(*result);
  } catch (...) {
    abandon(*store_);
    unusable_ = true;
    throw;
  }
}

}  // namespace quorvel

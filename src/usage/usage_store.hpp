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

// What stat() says of a file: enough to tell whether it is still the file a connection has open,
// and whether anyone has written to it since.
struct FileStamp {
  int error = 0;  // errno of stat(); 0 when it answered
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t modified_ns = 0, changed_ns = 0;
  bool operator==(const FileStamp&) const = default;

  static FileStamp of(const std::filesystem::path& path);  // follows links, as SQLite does
  bool same_file(const FileStamp& other) const {
    return error == 0 && other.error == 0 && device == other.device && inode == other.inode;
  }
};

class UsageStore : public UsageStoreFields {
 public:
  // Opens (creating when missing) the file at `path` without reading it yet. Fails with SQLite's
  // reason when it cannot open it (a folder in its place, no permission), and without touching it
  // when it or a file beside it is not an ordinary file ("usage.db is not an ordinary file").
  static Result<std::unique_ptr<UsageStore>> connect(const std::filesystem::path& path, const UsageTime& time);
  // Checks that the whole file reads as a sound database of this program's own (or an empty one),
  // then runs the schema, hides the program's own row, reads the settings (with the one idle
  // migration) and purges old sessions, waiting at most `lock_wait` in all for other connections'
  // locks. A damaged file, or another program's database, is left as it is: nothing is written
  // to it. Only the checks and the settings' reads decide the outcome: a setting that cannot be
  // read is not its default, so the store is not loaded then. The other steps report nothing
  // when they fail.
  UsageLoad load(std::chrono::milliseconds lock_wait);
  // connect() and load(), for tools and tests; a busy or unreadable file fails with "usage db: ...".
  static Result<std::unique_ptr<UsageStore>> open(const std::filesystem::path& path, const UsageTime& time);
  ~UsageStore();
  UsageStore(const UsageStore&) = delete;
  UsageStore& operator=(const UsageStore&) = delete;

  sqlite3* db() const { return db_; }
  // The prepared statement for `sql`, prepared once and kept; null when it cannot be prepared.
  sqlite3_stmt* statement(const char* sql);
  // Runs statements that return no rows; SQLite's result code.
  int exec(const char* sql);
  const UsageTime& time() const { return time_; }
  // The connection's last error, as SQLite words it.
  std::string last_error() const;

  // From now on, statements wait at most `wait` in all for other connections' locks.
  void limit_lock_wait(std::chrono::milliseconds wait);
  // Whether a statement gave up waiting for another connection's lock since limit_lock_wait().
  bool lock_wait_ran_out() const { return lock_wait_ran_out_; }

  // Every result of a statement passes here. One that says the file is damaged (SQLITE_CORRUPT,
  // SQLITE_NOTADB) is kept: from then on the connection must not write, and damage() says why.
  void note_result(int code);
  const std::optional<std::string>& damage() const { return damage_; }

  // Whether the whole file reads as a sound database (Loaded), or why not. Reads the file itself,
  // not the pages this connection holds in memory, which another writer may have changed under it.
  UsageLoad check_soundness();

  // The file this connection has open, as it was after this connection last used it.
  const FileStamp& file_seen() const { return seen_; }
  void note_file_seen() { seen_ = FileStamp::of(path_); }
  const std::filesystem::path& path() const { return path_; }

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
  UsageStore(sqlite3* db, std::filesystem::path path, const UsageTime& time)
      : db_(db), path_(std::move(path)), time_(time) {}
  // Whether the file is this program's (its three tables with their columns, or no table yet).
  UsageLoad check_ours();
  static int wait_for_lock(void* store, int attempt);
  sqlite3* db_;
  const std::filesystem::path path_;
  const UsageTime& time_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
  std::chrono::steady_clock::time_point lock_deadline_{};
  bool lock_wait_ran_out_ = false;
  std::optional<std::string> damage_;
  FileStamp seen_;
};

// Why a locked section did not run, or did not keep its writes.
struct UsageStoreError {
  enum class Kind {
    Unavailable,  // no store: never opened, or retired after a fault
    NotLoaded,    // the settings could not be read yet: another process holds the file, or it
                  // cannot be read as a usage database (damaged, not a database, another
                  // program's, not openable), also when that was found while it was in use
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

struct UsageFileSource;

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
  // fn left it). A section whose statements met damage in the file is not committed: its writes
  // are rolled back, it gives NotStored with the reason, and the store is let go as if the file
  // had been damaged at start (a store opened by open_usage_store is then tried again once the
  // file changes). A section that throws rolls its writes back, leaves the store unusable for
  // good and rethrows.
  //
  // For a store opened by open_usage_store, each section first looks at the file: one that was
  // replaced or deleted is opened again (a new one made), keeping the session being timed; one
  // that another writer changed is checked whole before it is used again.
  template <class Fn>
  auto with_store(Fn&& fn) -> UsageOutcome<decltype(fn(std::declval<UsageStore&>()))>;

  // Like with_store for a change the caller answers for: fn returns Result<R>. When fn fails or
  // the commit fails, the writes are rolled back and the store's fields put back as they were
  // before fn ran, and the answer is NotStored with the reason.
  template <class Fn>
  auto change_store(Fn&& fn) -> UsageOutcome<typename decltype(fn(std::declval<UsageStore&>()))::value_type>;

 private:
  friend Status open_usage_store(UsageStoreSlot&, const std::filesystem::path&, const UsageTime&,
                                 const std::function<Status(std::function<bool()>)>&);

  std::optional<UsageStoreError> refusal() const;
  // Before a section: why it cannot run, after looking at the file (see with_store).
  std::optional<UsageStoreError> enter();
  // After a section: commits it, or rolls it back and lets the store go when it met damage.
  std::optional<UsageStoreError> leave();
  void begin(UsageStore& store);
  Status commit(UsageStore& store);
  void abandon(UsageStore& store);
  // The store's file cannot be used (any more), for `reason`: the store is let go, every section
  // is refused with the reason, and the file is tried again once it changes. `damaged`: the file
  // is as it was when it was found so, and is not opened again before it changes.
  void let_go(std::string reason, bool damaged);
  // The file at the source's path in place of the store's own, which was replaced or deleted.
  std::optional<UsageStoreError> reopen();
  // One attempt of the background retry: true once a store is in the slot.
  bool attempt(std::chrono::milliseconds lock_wait);
  Status schedule_retry();

  mutable std::mutex mutex_;
  std::unique_ptr<UsageStore> store_;
  std::optional<std::string> waiting_for_;  // why the settings are not read yet
  bool unusable_ = false;
  bool lock_busy_ = false;  // the last section ran out of its lock wait
  std::shared_ptr<UsageFileSource> source_;  // the file the store comes from (open_usage_store)
};

// The one store of the process.
UsageStoreSlot& usage_store_slot();

// Called again and again in the background until it answers true: one more attempt at reading
// a store that could not be read.
using UsageLoadRetry = std::function<bool()>;
// Runs a retry in the background; fails when it cannot be started.
using UsageLoadScheduler = std::function<Status(UsageLoadRetry)>;
// A thread "usage-load" that tries every 2 s until the settings are read.
Status retry_usage_load_in_background(UsageLoadRetry retry);

// Opens the file at `path` (its folder is created first) and installs it into `slot`. A file that
// cannot be used now never stops start-up: when another connection holds it (after waiting at
// most kUsageStartLockWait), or it cannot be opened or read as a usage database (damaged, text,
// another program's database, a folder, FIFO or device in its place or beside it, no permission,
// a folder that takes no new file), the slot waits with the reason and `schedule` takes over.
// Each retry reads a held file again; a file that could not be read is opened again only once it
// or a file beside it has changed on disk (replaced, removed, its mode changed), and is never
// written to; a missing file is tried at every retry. The same happens when the file is found
// damaged later, while in use. Fails only when `schedule` cannot start.
Status open_usage_store(UsageStoreSlot& slot, const std::filesystem::path& path, const UsageTime& time,
                        const UsageLoadScheduler& schedule = retry_usage_load_in_background);

template <class Fn>
auto UsageStoreSlot::with_store(Fn&& fn) -> UsageOutcome<decltype(fn(std::declval<UsageStore&>()))> {
  using R = decltype(fn(std::declval<UsageStore&>()));
  static_assert(!std::is_void_v<R>, "a locked section returns a value (true when it has nothing to say)");
  std::lock_guard lock(mutex_);
  if (auto refused = enter()) return std::unexpected(std::move(*refused));
  begin(*store_);
  try {
    R result = fn(*store_);
    if (auto failed = leave()) return std::unexpected(std::move(*failed));
    return result;
  } catch (...) {
    if (store_) abandon(*store_);
    unusable_ = true;
    throw;
  }
}

template <class Fn>
auto UsageStoreSlot::change_store(Fn&& fn)
    -> UsageOutcome<typename decltype(fn(std::declval<UsageStore&>()))::value_type> {
  using R = typename decltype(fn(std::declval<UsageStore&>()))::value_type;
  std::lock_guard lock(mutex_);
  if (auto refused = enter()) return std::unexpected(std::move(*refused));
  const UsageStoreFields before = *store_;
  begin(*store_);
  try {
    auto result = fn(*store_);
    std::optional<UsageStoreError> failed;
    if (!result && !store_->damage()) {
      abandon(*store_);
      failed = UsageStoreError{UsageStoreError::Kind::NotStored, result.error()};
    } else {
      failed = leave();
    }
    if (failed) {
      if (store_) static_cast<UsageStoreFields&>(*store_) = before;
      return std::unexpected(std::move(*failed));
    }
    if constexpr (std::is_void_v<R>)
      return {};
    else
      return std::move(*result);
  } catch (...) {
    if (store_) abandon(*store_);
    unusable_ = true;
    throw;
  }
}

}  // namespace quorvel

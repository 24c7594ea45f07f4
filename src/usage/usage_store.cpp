#include "usage/usage_store.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>

#include "common/thread_pool.hpp"
#include "usage/usage_sql.hpp"

namespace quorvel {
namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS apps (id TEXT PRIMARY KEY, name TEXT NOT NULL, process_name TEXT NOT NULL, "
    "executable_path TEXT, category TEXT NOT NULL, category_override TEXT, hidden INTEGER NOT NULL DEFAULT 0, "
    "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS sessions (id INTEGER PRIMARY KEY AUTOINCREMENT, app_id TEXT NOT NULL, "
    "started_at INTEGER NOT NULL, ended_at INTEGER NOT NULL, duration_seconds INTEGER NOT NULL, "
    "focus_id INTEGER, day TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY, value TEXT NOT NULL);";

constexpr const char* kPrefGet = "SELECT value FROM prefs WHERE key = ?1";
constexpr const char* kPrefSet =
    "INSERT INTO prefs (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
constexpr const char* kUpsertApp =
    "INSERT INTO apps (id, name, process_name, executable_path, category, hidden, created_at, updated_at)\n"
    "VALUES (?1, ?2, ?3, '', ?4, 0, ?5, ?5)\n"
    "ON CONFLICT(id) DO UPDATE SET name = excluded.name, updated_at = excluded.updated_at";
constexpr const char* kUpdateSession =
    "UPDATE sessions SET ended_at = ?1, duration_seconds = ?2, focus_id = ?3, day = ?4 WHERE id = ?5";
constexpr const char* kInsertSession =
    "INSERT INTO sessions (app_id, started_at, ended_at, duration_seconds, focus_id, day)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char* kPurge = "DELETE FROM sessions WHERE ended_at < ?1";

constexpr std::chrono::seconds kLoadRetryPeriod{2};

bool is_lock_conflict(int code) {
  code &= 0xff;  // extended codes: SQLITE_BUSY_RECOVERY, SQLITE_LOCKED_SHAREDCACHE, ...
  return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Strict settings: "1" is on, any other stored text off; an integer must parse whole.
std::optional<bool> stored_bool(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return *text == "1";
}

std::optional<std::int64_t> stored_int(const std::optional<std::string>& text) {
  std::int64_t parsed;
  if (!text || !parse_i64(*text, parsed)) return std::nullopt;
  return parsed;
}

}  // namespace

Result<std::unique_ptr<UsageStore>> UsageStore::connect(const std::filesystem::path& path, const UsageTime& time) {
  const std::string name = path.string();
  if (name.find('\0') != std::string::npos) return fail("the path holds a NUL character");
  const bool existed = std::filesystem::exists(path);
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return fail(std::move(reason));
  }
  // Screen time is private: a file this program creates is readable by its user only.
  if (!existed) ::chmod(name.c_str(), 0600);
  std::unique_ptr<UsageStore> store(new UsageStore(db, time));
  sqlite3_busy_handler(db, &UsageStore::wait_for_lock, store.get());
  return store;
}

UsageLoad UsageStore::load(std::chrono::milliseconds lock_wait) {
  limit_lock_wait(lock_wait);
  const auto busy = [&]() { return UsageLoad{UsageLoad::Outcome::Busy, last_error()}; };
  // Before anything may write: the schema, the purge and every later tick would write into a
  // damaged file, and a statement that meets the damage can still have changed pages before it.
  if (const UsageLoad checked = check_soundness(); checked.outcome != UsageLoad::Outcome::Loaded) return checked;
  // A schema or hide statement that fails for another reason than a lock (a read-only file that
  // has the tables) is left to the reads below, which tell whether the file can be used.
  if (is_lock_conflict(sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr))) return busy();
  if (is_lock_conflict(sqlite3_exec(db_, "UPDATE apps SET hidden = 1 WHERE id = 'quorvel'", nullptr, nullptr, nullptr)))
    return busy();

  struct Stored {
    std::optional<std::string> enabled, paused, idle_secs, idle_v2, retention_days, next_focus;
  } stored;
  const std::pair<const char*, std::optional<std::string>*> keys[] = {
      {"enabled", &stored.enabled},           {"paused", &stored.paused},
      {"idle_secs", &stored.idle_secs},       {"idle_v2", &stored.idle_v2},
      {"retention_days", &stored.retention_days}, {"next_focus", &stored.next_focus},
  };
  for (const auto& [key, into] : keys) {
    auto value = pref_get(key);
    if (!value)
      return {is_lock_conflict(value.error().code) ? UsageLoad::Outcome::Busy : UsageLoad::Outcome::Unreadable,
              value.error().message};
    *into = std::move(*value);
  }

  enabled = stored_bool(stored.enabled).value_or(true);
  paused = stored_bool(stored.paused).value_or(false);
  std::int64_t idle = stored_int(stored.idle_secs).value_or(900);
  if (idle == 300 && !stored_bool(stored.idle_v2).value_or(false)) {
    // The old default becomes the new one once; a failed write tries again at the next start.
    (void)pref_set("idle_secs", "900");
    (void)pref_set("idle_v2", "1");
    idle = 900;
  }
  idle_threshold_secs = idle > 0 ? std::optional<std::int64_t>(idle) : std::nullopt;
  retention_days = stored_int(stored.retention_days).value_or(90);
  next_focus_id = stored_int(stored.next_focus).value_or(1);
  (void)usage_purge_old_sessions();
  return {UsageLoad::Outcome::Loaded, {}};
}

UsageLoad UsageStore::check_soundness() {
  // quick_check reads every page and checks each tree's shape, without the index cross-checks of
  // a full integrity check: about 7 ms for 90 days of 400 sessions a day (bench/usage).
  sqlite3_stmt* check = nullptr;
  int rc = sqlite3_prepare_v2(db_, "PRAGMA quick_check(1)", -1, &check, nullptr);
  std::optional<std::string> verdict;
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(check);
    if (rc == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
      if (text) verdict = text;
    }
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) rc = SQLITE_OK;
  }
  std::string reason = rc == SQLITE_OK ? std::string() : last_error();
  sqlite3_finalize(check);
  if (is_lock_conflict(rc)) return {UsageLoad::Outcome::Busy, std::move(reason)};
  if (rc != SQLITE_OK) return {UsageLoad::Outcome::Unreadable, std::move(reason)};
  // The check's own findings ("Page 7: btree page type invalid") are for tools, not for users.
  if (verdict != "ok") return {UsageLoad::Outcome::Unreadable, sqlite3_errstr(SQLITE_CORRUPT)};
  return {UsageLoad::Outcome::Loaded, {}};
}

Result<std::unique_ptr<UsageStore>> UsageStore::open(const std::filesystem::path& path, const UsageTime& time) {
  auto store = connect(path, time);
  if (!store) return fail("usage db: " + store.error());
  const UsageLoad loaded = (*store)->load(std::chrono::seconds(5));
  if (loaded.outcome != UsageLoad::Outcome::Loaded) return fail("usage db: " + loaded.reason);
  return store;
}

UsageStore::~UsageStore() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

sqlite3_stmt* UsageStore::statement(const char* sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;  // not cached: a table may appear later (schema repaired by hand)
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

std::string UsageStore::last_error() const { return sqlite3_errmsg(db_); }

void UsageStore::limit_lock_wait(std::chrono::milliseconds wait) {
  lock_deadline_ = std::chrono::steady_clock::now() + wait;
  lock_wait_ran_out_ = false;
}

int UsageStore::wait_for_lock(void* data, int attempt) {
  auto* store = static_cast<UsageStore*>(data);
  const auto left = store->lock_deadline_ - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) {
    store->lock_wait_ran_out_ = true;
    return 0;
  }
  // Short naps first (most locks are a few milliseconds of another writer), then 20 ms ones.
  const auto nap = std::chrono::milliseconds(std::min(attempt + 1, 20));
  std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(nap, left));
  return 1;
}

std::expected<std::optional<std::string>, UsageStore::SqlError> UsageStore::pref_get(std::string_view key) {
  sqlite3_stmt* prepared = statement(kPrefGet);
  if (!prepared) {
    const int code = sqlite3_errcode(db_) & 0xff;
    // No prefs table (a read-only file that never had one) holds no settings; anything else is
    // a failure to read them.
    if (code == SQLITE_ERROR) return std::optional<std::string>();
    return std::unexpected(SqlError{code, last_error()});
  }
  Stmt q(prepared);
  q.bind(1, key);
  const int rc = q.step();
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return std::unexpected(SqlError{rc & 0xff, last_error()});
  return q.text(0);  // a value stored as another type than text reads as absent
}

Status UsageStore::pref_set(std::string_view key, std::string_view value) {
  Stmt q(statement(kPrefSet));
  q.bind(1, key).bind(2, value);
  if (!q.run()) return fail(last_error());
  return {};
}

WriteOutcome UsageStore::usage_write_session(const FinishedSession& s, std::optional<std::int64_t> row_to_update) {
  const std::int64_t now = time_.now_secs();
  {
    // A session row without its application row would be invisible to every report.
    Stmt app(statement(kUpsertApp));
    app.bind(1, s.app_id).bind(2, s.name).bind(3, s.process_name).bind(4, s.category).bind(5, now);
    if (!app.run()) return {false, 0};
  }
  const std::string day = format_day_key(sat_add(s.started_at, time_.local_offset_secs()));
  const std::int64_t duration = sat_sub(s.ended_at, s.started_at);
  if (row_to_update) {
    Stmt update(statement(kUpdateSession));
    update.bind(1, s.ended_at).bind(2, duration).bind(3, s.focus_id).bind(4, day).bind(5, *row_to_update);
    if (!update.run()) return {false, 0};
    // The live row can vanish under us (purged, cleared, edited by hand); then the session is
    // inserted, so that a finished period is never reported written while it is lost.
    if (sqlite3_changes(db_) > 0) return {true, *row_to_update};
  }
  Stmt insert(statement(kInsertSession));
  insert.bind(1, s.app_id).bind(2, s.started_at).bind(3, s.ended_at).bind(4, duration).bind(5, s.focus_id).bind(6, day);
  if (!insert.run()) return {false, 0};
  return {true, sqlite3_last_insert_rowid(db_)};
}

Status UsageStore::usage_record_if_not_self(const FinishedSession& session) {
  if (session.app_id == kSelfAppId) return {};
  WriteOutcome written;
  if (live_row_id && live_row_started_at == session.started_at) {
    const std::int64_t row = *live_row_id;
    live_row_id.reset();
    written = usage_write_session(session, row);
    live_row_started_at = 0;
  } else {
    written = usage_write_session(session, std::nullopt);
  }
  if (!written.written) return fail(last_error());
  return {};
}

Status UsageStore::usage_purge_old_sessions() {
  if (retention_days <= 0) return {};
  // Saturating: a huge retention must give a limit far in the past, never a wrapped one that
  // would delete every session.
  const std::int64_t limit = sat_sub(time_.now_secs(), sat_mul(retention_days, 86400));
  Stmt purge(statement(kPurge));
  purge.bind(1, limit);
  if (!purge.run()) return fail(last_error());
  return {};
}

std::int64_t UsageStore::open_session_unwritten_secs(std::int64_t now) const {
  if (!open_session) return 0;
  const std::int64_t started = open_session->started_at;
  const std::int64_t elapsed = sat_sub(now, started);
  std::int64_t written = 0;
  if (live_row_started_at == started) {
    written = sat_sub(live_row_written_at, started);
    if (written < 0) written = 0;
  }
  return sat_sub(elapsed, written);
}

bool UsageStoreSlot::install(std::unique_ptr<UsageStore> store) {
  std::lock_guard lock(mutex_);
  if (store_ || unusable_) return false;
  store_ = std::move(store);
  waiting_for_.reset();
  return true;
}

void UsageStoreSlot::mark_waiting(std::string reason) {
  std::lock_guard lock(mutex_);
  if (!store_) waiting_for_ = std::move(reason);
}

bool UsageStoreSlot::installed() const {
  std::lock_guard lock(mutex_);
  return store_ != nullptr || waiting_for_ || unusable_;
}

std::optional<UsageStoreError> UsageStoreSlot::refusal() const {
  if (store_ && !unusable_) return std::nullopt;
  if (waiting_for_ && !unusable_) return UsageStoreError{UsageStoreError::Kind::NotLoaded, *waiting_for_};
  return UsageStoreError{UsageStoreError::Kind::Unavailable, "screen time is not available"};
}

void UsageStoreSlot::begin(UsageStore& store) {
  store.limit_lock_wait(lock_busy_ ? std::chrono::milliseconds(0) : kUsageLockWait);
  sqlite3_exec(store.db(), "BEGIN", nullptr, nullptr, nullptr);
}

namespace {

// Whether the file was found held: a section that ran out of its wait says yes; one that got a
// lock says no; one that touched nothing leaves the answer as it was.
void note_lock_state(UsageStore& store, bool& busy) {
  if (store.lock_wait_ran_out())
    busy = true;
  else if (sqlite3_txn_state(store.db(), nullptr) != SQLITE_TXN_NONE)
    busy = false;
}

}  // namespace

Status UsageStoreSlot::commit(UsageStore& store) {
  note_lock_state(store, lock_busy_);
  if (sqlite3_get_autocommit(store.db())) return {};  // BEGIN failed: each statement committed itself
  if (sqlite3_exec(store.db(), "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return {};
  std::string reason = store.last_error();
  sqlite3_exec(store.db(), "ROLLBACK", nullptr, nullptr, nullptr);
  return fail(std::move(reason));
}

void UsageStoreSlot::abandon(UsageStore& store) {
  note_lock_state(store, lock_busy_);
  if (!sqlite3_get_autocommit(store.db())) sqlite3_exec(store.db(), "ROLLBACK", nullptr, nullptr, nullptr);
}

std::string usage_refusal(std::string_view what, const UsageStoreError& error) {
  return std::string(what) + " (" + error.reason + ").";
}

// Never destroyed: the detached tracker thread may be inside a tick while the process exits.
UsageStoreSlot& usage_store_slot() {
  static UsageStoreSlot* slot = new UsageStoreSlot;
  return *slot;
}

Status retry_usage_load_in_background(UsageLoadRetry retry) {
  try {
    std::thread([retry = std::move(retry)] {
      name_this_thread("usage-load");
      do std::this_thread::sleep_for(kLoadRetryPeriod);
      while (!retry());
    }).detach();
  } catch (const std::system_error& e) {
    return fail(std::string("failed to spawn thread: ") + e.what());
  }
  return {};
}

namespace {

// What stat says of a file, to tell whether a file that could not be read has been changed since
// (replaced, written, removed, its mode changed).
struct FileLook {
  int error = 0;  // errno of stat; 0 when it answered
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  off_t size = 0;
  timespec modified{}, changed{};

  bool operator==(const FileLook& o) const {
    return error == o.error && device == o.device && inode == o.inode && mode == o.mode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

FileLook look_at(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileLook{errno};
  return FileLook{0, st.st_dev, st.st_ino, st.st_mode, st.st_size, st.st_mtim, st.st_ctim};
}

// Brings the file at `path` into the slot: reads the settings of a file another process holds
// once it lets go (over the same connection), and opens a file that could not be used again only
// once it has changed on disk. A damaged file is never written to, so whatever the user still
// wants of it stays as it was. Used by one thread at a time: start-up, then the retry thread.
class UsageStoreLoader {
 public:
  UsageStoreLoader(UsageStoreSlot& slot, std::filesystem::path path, const UsageTime& time)
      : slot_(slot), path_(std::move(path)), time_(time) {}

  // True once the store is installed.
  bool attempt(std::chrono::milliseconds lock_wait) {
    const FileLook look = look_at(path_);
    if (!pending_) {
      if (unusable_as_ && *unusable_as_ == look) return false;
      std::error_code ec;
      std::filesystem::create_directories(path_.parent_path(), ec);  // a failure shows in the open
      auto connected = UsageStore::connect(path_, time_);
      if (!connected) return unusable(look, connected.error());
      pending_ = std::move(*connected);
    }
    const UsageLoad loaded = pending_->load(lock_wait);
    switch (loaded.outcome) {
      case UsageLoad::Outcome::Loaded:
        slot_.install(std::move(pending_));
        return true;
      case UsageLoad::Outcome::Busy:
        slot_.mark_waiting(std::string(kUsageBusyReason));
        return false;
      case UsageLoad::Outcome::Unreadable:
        pending_.reset();
        return unusable(look, loaded.reason);
    }
    return false;
  }

 private:
  bool unusable(const FileLook& look, std::string reason) {
    unusable_as_ = look;
    slot_.mark_waiting(std::move(reason));
    return false;
  }

  UsageStoreSlot& slot_;
  const std::filesystem::path path_;
  const UsageTime& time_;
  std::unique_ptr<UsageStore> pending_;  // open, its settings not read yet: the file was held
  std::optional<FileLook> unusable_as_;  // the file as it was when it could not be used
};

}  // namespace

Status open_usage_store(UsageStoreSlot& slot, const std::filesystem::path& path, const UsageTime& time,
                        const UsageLoadScheduler& schedule) {
  auto loader = std::make_shared<UsageStoreLoader>(slot, path, time);
  if (loader->attempt(kUsageStartLockWait)) return {};
  // Start without the settings (tracking stays off, the usage commands say why) and read them
  // once the file can be read.
  return schedule([loader]() { return loader->attempt(kUsageLockWait); });
}

}  // namespace quorvel

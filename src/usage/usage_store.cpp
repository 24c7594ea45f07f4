#include "usage/usage_store.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>
#include <thread>

#include "common/sqlite_files.hpp"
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
// The live row by its id, and only while it is still that session's: an id may have been given to
// another row since (the row deleted, or the file replaced by another one).
constexpr const char* kUpdateSession =
    "UPDATE sessions SET ended_at = ?1, duration_seconds = ?2, focus_id = ?3, day = ?4\n"
    "WHERE id = ?5 AND app_id = ?6 AND started_at = ?7";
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

FileStamp FileStamp::of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return FileStamp{errno};
  return FileStamp{0,
                   static_cast<std::uint64_t>(st.st_dev),
                   static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size),
                   std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
                   std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec};
}

Result<std::unique_ptr<UsageStore>> UsageStore::connect(const std::filesystem::path& path, const UsageTime& time) {
  keep_sqlite_to_ordinary_files();
  const std::string name = path.string();
  if (name.find('\0') != std::string::npos) return fail("the path holds a NUL character");
  if (std::optional<std::string> refused = sqlite_files_refusal(path)) return fail(std::move(*refused));
  struct stat st {};
  // Whatever stat cannot answer (a loop of links, no permission) is left to the open to report.
  const bool existed = ::stat(name.c_str(), &st) == 0 || errno != ENOENT;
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
  std::unique_ptr<UsageStore> store(new UsageStore(db, path, time));
  sqlite3_busy_handler(db, &UsageStore::wait_for_lock, store.get());
  store->note_file_seen();  // the file SQLite has just opened
  return store;
}

UsageLoad UsageStore::load(std::chrono::milliseconds lock_wait) {
  limit_lock_wait(lock_wait);
  const auto busy = [&]() { return UsageLoad{UsageLoad::Outcome::Busy, last_error()}; };
  // Before anything may write: the schema, the purge and every later tick would write into a
  // damaged file, and a statement that meets the damage can still have changed pages before it.
  if (const UsageLoad checked = check_soundness(); checked.outcome != UsageLoad::Outcome::Loaded) return checked;
  if (const UsageLoad ours = check_ours(); ours.outcome != UsageLoad::Outcome::Loaded) return ours;
  // A schema or hide statement that fails for another reason than a lock (a read-only file that
  // has the tables) is left to the reads below, which tell whether the file can be used. The
  // tables of a new file come all at once, so that no file is left with some of them.
  if (is_lock_conflict(exec((std::string("BEGIN;") + kSchema + "COMMIT;").c_str()))) {
    exec("ROLLBACK");
    return busy();
  }
  if (!sqlite3_get_autocommit(db_)) exec("ROLLBACK");
  if (is_lock_conflict(exec("UPDATE apps SET hidden = 1 WHERE id = 'quorvel'"))) return busy();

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
  note_file_seen();
  return {UsageLoad::Outcome::Loaded, {}};
}

UsageLoad UsageStore::check_soundness() {
  // Pages kept from earlier reads could hide what another writer has done to the file since.
  sqlite3_db_release_memory(db_);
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

UsageLoad UsageStore::check_ours() {
  // The columns each table of this program's is read and written by.
  static const std::pair<std::string_view, std::set<std::string, std::less<>>> kOurs[] = {
      {"apps", {"id", "name", "process_name", "executable_path", "category", "category_override", "hidden",
                "created_at", "updated_at"}},
      {"sessions", {"id", "app_id", "started_at", "ended_at", "duration_seconds", "focus_id", "day"}},
      {"prefs", {"key", "value"}},
  };
  const auto failed = [&](int code) {
    return UsageLoad{is_lock_conflict(code) ? UsageLoad::Outcome::Busy : UsageLoad::Outcome::Unreadable, last_error()};
  };
  // Tables and views: an index or trigger the user added to ours changes nothing.
  Stmt objects(*this, "SELECT type, name FROM sqlite_master WHERE type IN ('table', 'view') AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
  if (!objects.ok()) return failed(sqlite3_errcode(db_));
  std::set<std::string, std::less<>> tables;
  bool foreign = false;  // a table or view that is not one of ours
  int rc;
  while ((rc = objects.step()) == SQLITE_ROW) {
    const std::optional<std::string> type = objects.text(0), name = objects.text(1);
    const bool ours = type == "table" && name &&
                      std::any_of(std::begin(kOurs), std::end(kOurs), [&](const auto& t) { return t.first == *name; });
    if (ours)
      tables.insert(*name);
    else
      foreign = true;
  }
  if (rc != SQLITE_DONE) return failed(rc);
  bool columns_match = true;
  for (const auto& [table, wanted] : kOurs) {
    if (!tables.contains(table)) continue;
    Stmt columns(*this, "SELECT name FROM pragma_table_info(?1)");
    columns.bind(1, table);
    std::set<std::string, std::less<>> found;
    while ((rc = columns.step()) == SQLITE_ROW)
      if (auto column = columns.text(0)) found.insert(std::move(*column));
    if (rc != SQLITE_DONE) return failed(rc);
    columns_match = columns_match && std::includes(found.begin(), found.end(), wanted.begin(), wanted.end());
  }
  // A new file has no table yet; ours has our three, perhaps beside tables of the user's own.
  if (columns_match && (!foreign || tables.size() == std::size(kOurs))) return {UsageLoad::Outcome::Loaded, {}};
  return {UsageLoad::Outcome::Unreadable, path_.filename().string() + " holds another program's data"};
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
  const int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  note_result(rc);  // preparing reads the schema, which can be damaged too
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return nullptr;  // not cached: a table may appear later (schema repaired by hand)
  }
  statements_.emplace(sql, stmt);
  return stmt;
}

int UsageStore::exec(const char* sql) {
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  note_result(rc);
  return rc;
}

void UsageStore::note_result(int code) {
  const int primary = code & 0xff;
  if ((primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) && !damage_) damage_ = sqlite3_errstr(primary);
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
  Stmt q(*this, kPrefGet);
  if (!q.ok()) {
    const int code = sqlite3_errcode(db_) & 0xff;
    // No prefs table (a read-only file that never had one) holds no settings; anything else is
    // a failure to read them.
    if (code == SQLITE_ERROR) return std::optional<std::string>();
    return std::unexpected(SqlError{code, last_error()});
  }
  q.bind(1, key);
  const int rc = q.step();
  if (rc == SQLITE_DONE) return std::optional<std::string>();
  if (rc != SQLITE_ROW) return std::unexpected(SqlError{rc & 0xff, last_error()});
  return q.text(0);  // a value stored as another type than text reads as absent
}

Status UsageStore::pref_set(std::string_view key, std::string_view value) {
  Stmt q(*this, kPrefSet);
  q.bind(1, key).bind(2, value);
  if (!q.run()) return fail(last_error());
  return {};
}

WriteOutcome UsageStore::usage_write_session(const FinishedSession& s, std::optional<std::int64_t> row_to_update) {
  const std::int64_t now = time_.now_secs();
  {
    // A session row without its application row would be invisible to every report.
    Stmt app(*this, kUpsertApp);
    app.bind(1, s.app_id).bind(2, s.name).bind(3, s.process_name).bind(4, s.category).bind(5, now);
    if (!app.run()) return {false, 0};
  }
  const std::string day = format_day_key(sat_add(s.started_at, time_.local_offset_secs()));
  const std::int64_t duration = sat_sub(s.ended_at, s.started_at);
  if (row_to_update) {
    Stmt update(*this, kUpdateSession);
    update.bind(1, s.ended_at).bind(2, duration).bind(3, s.focus_id).bind(4, day).bind(5, *row_to_update);
    update.bind(6, s.app_id).bind(7, s.started_at);
    if (!update.run()) return {false, 0};
    // The live row can vanish under us (purged, cleared, edited by hand); then the session is
    // inserted, so that a finished period is never reported written while it is lost.
    if (sqlite3_changes(db_) > 0) return {true, *row_to_update};
  }
  Stmt insert(*this, kInsertSession);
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
  Stmt purge(*this, kPurge);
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

// The file a slot's store comes from, and what its retries know of it.
struct UsageFileSource {
  UsageFileSource(std::filesystem::path p, const UsageTime& t, UsageLoadScheduler s)
      : path(std::move(p)), time(t), schedule(std::move(s)) {}

  // What the files look like: the database, SQLite's files beside it (any of them may be what made
  // it unusable), and its folder's mode (a folder that takes no new file may be opened up).
  struct Look {
    FileStamp file;
    std::array<FileStamp, kSqliteSideSuffixes.size()> beside;
    int folder_error = 0;
    unsigned folder_mode = 0;
    bool operator==(const Look&) const = default;
  };
  Look look() const {
    Look seen;
    seen.file = FileStamp::of(path);
    for (std::size_t i = 0; i < kSqliteSideSuffixes.size(); ++i)
      seen.beside[i] = FileStamp::of(std::filesystem::path(path) += kSqliteSideSuffixes[i]);
    struct stat st {};
    seen.folder_error = ::stat(path.parent_path().c_str(), &st) == 0 ? 0 : errno;
    seen.folder_mode = seen.folder_error == 0 ? unsigned(st.st_mode) : 0u;
    return seen;
  }

  const std::filesystem::path path;
  const UsageTime& time;
  const UsageLoadScheduler schedule;
  // Under the slot's mutex.
  std::optional<Look> unusable_as;  // the files as they were when the database could not be used
  bool retrying = false;            // a retry is scheduled or running
  // Only for the one attempt that runs at a time (start-up, then the retry thread): a connection
  // to a file another process held, waiting to read its settings.
  std::unique_ptr<UsageStore> pending;
};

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

std::optional<UsageStoreError> UsageStoreSlot::enter() {
  if (auto refused = refusal()) return refused;
  if (!source_) return std::nullopt;
  const FileStamp now = FileStamp::of(source_->path);
  // Deleted, replaced (a copy renamed over it), or no longer reachable: the connection would go
  // on with a file nobody sees, or be refused every write.
  if (!now.same_file(store_->file_seen())) return reopen();
  if (now != store_->file_seen()) {
    // Written by someone else since this process last used it: read whole before it is trusted.
    store_->limit_lock_wait(lock_busy_ ? std::chrono::milliseconds(0) : kUsageLockWait);
    const UsageLoad checked = store_->check_soundness();
    if (checked.outcome == UsageLoad::Outcome::Unreadable) {
      let_go(checked.reason, true);
      return UsageStoreError{UsageStoreError::Kind::NotLoaded, checked.reason};
    }
    // Held by its writer: not trusted, nor written, until it has been read whole at a later section.
    if (checked.outcome == UsageLoad::Outcome::Busy)
      return UsageStoreError{UsageStoreError::Kind::NotLoaded, std::string(kUsageBusyReason)};
    store_->note_file_seen();
  }
  return std::nullopt;
}

std::optional<UsageStoreError> UsageStoreSlot::reopen() {
  const UsageStoreFields tracked = *store_;
  store_.reset();
  std::error_code ec;
  std::filesystem::create_directories(source_->path.parent_path(), ec);  // a failure shows in the open
  auto fresh = UsageStore::connect(source_->path, source_->time);
  UsageLoad loaded{UsageLoad::Outcome::Unreadable, fresh ? std::string() : fresh.error()};
  if (fresh) loaded = (*fresh)->load(lock_busy_ ? std::chrono::milliseconds(0) : kUsageLockWait);
  if (loaded.outcome == UsageLoad::Outcome::Loaded) {
    // The settings are the new file's; the session being timed goes on into it, with a live row
    // of its own there.
    store_ = std::move(*fresh);
    store_->last_sample_at = tracked.last_sample_at;
    store_->current_focus_id = tracked.current_focus_id;
    store_->open_session = tracked.open_session;
    // A copy of the old file (a backup put back, a sync) holds the live row: it goes on being
    // updated, not written a second time. A file without it gets a new one (see kUpdateSession).
    store_->live_row_id = tracked.live_row_id;
    store_->live_row_started_at = tracked.live_row_started_at;
    store_->live_row_written_at = tracked.live_row_written_at;
    return std::nullopt;
  }
  const bool busy = loaded.outcome == UsageLoad::Outcome::Busy;
  std::string reason = busy ? std::string(kUsageBusyReason) : loaded.reason;
  let_go(reason, !busy);
  return UsageStoreError{UsageStoreError::Kind::NotLoaded, std::move(reason)};
}

void UsageStoreSlot::let_go(std::string reason, bool damaged) {
  store_.reset();
  waiting_for_ = std::move(reason);
  lock_busy_ = false;
  if (!source_) return;
  source_->unusable_as.reset();
  if (damaged) source_->unusable_as = source_->look();
  (void)schedule_retry();  // a retry that cannot start leaves the sections refused, as at start
}

Status UsageStoreSlot::schedule_retry() {
  if (source_->retrying) return {};
  source_->retrying = true;
  Status scheduled = source_->schedule([this] { return attempt(kUsageLockWait); });
  if (!scheduled) source_->retrying = false;
  return scheduled;
}

bool UsageStoreSlot::attempt(std::chrono::milliseconds lock_wait) {
  UsageFileSource& source = *source_;
  std::optional<UsageFileSource::Look> skip_while;
  {
    std::lock_guard lock(mutex_);
    if (store_ || unusable_) {
      source.retrying = false;
      return true;
    }
    skip_while = source.unusable_as;
  }
  const UsageFileSource::Look look = source.look();
  const auto unusable = [&](std::string reason) {
    std::lock_guard lock(mutex_);
    source.unusable_as = look;
    if (!store_) waiting_for_ = std::move(reason);
    return false;
  };
  if (!source.pending) {
    // A file that was found unusable is never opened again as it is; a missing one (its folder
    // took no new file, say) is tried every time.
    if (skip_while && look.file.error == 0 && *skip_while == look) return false;
    std::error_code ec;
    std::filesystem::create_directories(source.path.parent_path(), ec);  // a failure shows in the open
    auto connected = UsageStore::connect(source.path, source.time);
    if (!connected) return unusable(connected.error());
    source.pending = std::move(*connected);
  }
  const UsageLoad loaded = source.pending->load(lock_wait);
  switch (loaded.outcome) {
    case UsageLoad::Outcome::Loaded: {
      std::lock_guard lock(mutex_);
      if (!store_ && !unusable_) {
        store_ = std::move(source.pending);
        waiting_for_.reset();
        lock_busy_ = false;
      }
      source.pending.reset();
      source.unusable_as.reset();
      source.retrying = false;
      return true;
    }
    case UsageLoad::Outcome::Busy: {
      std::lock_guard lock(mutex_);
      source.unusable_as.reset();
      if (!store_) waiting_for_ = std::string(kUsageBusyReason);
      return false;
    }
    case UsageLoad::Outcome::Unreadable:
      source.pending.reset();
      return unusable(loaded.reason);
  }
  return false;
}

void UsageStoreSlot::begin(UsageStore& store) {
  store.limit_lock_wait(lock_busy_ ? std::chrono::milliseconds(0) : kUsageLockWait);
  store.exec("BEGIN");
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
  if (store.exec("COMMIT") == SQLITE_OK) return {};
  std::string reason = store.last_error();
  store.exec("ROLLBACK");
  return fail(std::move(reason));
}

void UsageStoreSlot::abandon(UsageStore& store) {
  note_lock_state(store, lock_busy_);
  if (!sqlite3_get_autocommit(store.db())) store.exec("ROLLBACK");
}

std::optional<UsageStoreError> UsageStoreSlot::leave() {
  UsageStore& store = *store_;
  // Nothing of a section that met damage is kept: a write beside a damaged page can spread it.
  if (!store.damage()) {
    if (Status committed = commit(store); !committed) {
      if (!store.damage()) return UsageStoreError{UsageStoreError::Kind::NotStored, committed.error()};
    } else {
      store.note_file_seen();
      return std::nullopt;
    }
  } else {
    abandon(store);
  }
  std::string reason = *store.damage();
  let_go(reason, true);
  return UsageStoreError{UsageStoreError::Kind::NotStored, std::move(reason)};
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

Status open_usage_store(UsageStoreSlot& slot, const std::filesystem::path& path, const UsageTime& time,
                        const UsageLoadScheduler& schedule) {
  {
    std::lock_guard lock(slot.mutex_);
    if (slot.source_) return {};  // the one file of this slot is already being followed
    slot.source_ = std::make_shared<UsageFileSource>(path, time, schedule);
  }
  if (slot.attempt(kUsageStartLockWait)) return {};
  // Start without the settings (tracking stays off, the usage commands say why) and read them
  // once the file can be read.
  std::lock_guard lock(slot.mutex_);
  return slot.schedule_retry();
}

}  // namespace quorvel

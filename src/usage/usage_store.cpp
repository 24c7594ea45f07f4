#include "usage/usage_store.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <system_error>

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

}  // namespace

Result<std::unique_ptr<UsageStore>> UsageStore::open(const std::filesystem::path& path, const UsageTime& time) {
  const std::string name = path.string();
  if (name.find('\0') != std::string::npos) return fail("usage db: the path holds a NUL character");
  const bool existed = std::filesystem::exists(path);
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return fail("usage db: " + reason);
  }
  // Screen time is private: a file this program creates is readable by its user only.
  if (!existed) ::chmod(name.c_str(), 0600);
  sqlite3_busy_timeout(db, 5000);

  std::unique_ptr<UsageStore> store(new UsageStore(db, time));
  sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr);
  sqlite3_exec(db, "UPDATE apps SET hidden = 1 WHERE id = 'quorvel'", nullptr, nullptr, nullptr);

  store->enabled = store->pref_get_bool("enabled", true);
  store->paused = store->pref_get_bool("paused", false);
  std::int64_t idle = store->pref_get_int("idle_secs", 900);
  if (idle == 300 && !store->pref_get_bool("idle_v2", false)) {
    (void)store->pref_set("idle_secs", "900");
    (void)store->pref_set("idle_v2", "1");
    idle = 900;
  }
  store->idle_threshold_secs = idle > 0 ? std::optional<std::int64_t>(idle) : std::nullopt;
  store->retention_days = store->pref_get_int("retention_days", 90);
  store->next_focus_id = store->pref_get_int("next_focus", 1);
  store->usage_purge_old_sessions();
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

bool UsageStore::pref_get_bool(std::string_view key, bool fallback) const {
  Stmt q(const_cast<UsageStore*>(this)->statement(kPrefGet));
  q.bind(1, key);
  if (q.step() != SQLITE_ROW) return fallback;
  const auto value = q.text(0);
  if (!value) return fallback;
  return *value == "1";
}

std::int64_t UsageStore::pref_get_int(std::string_view key, std::int64_t fallback) const {
  Stmt q(const_cast<UsageStore*>(this)->statement(kPrefGet));
  q.bind(1, key);
  if (q.step() != SQLITE_ROW) return fallback;
  const auto value = q.text(0);
  std::int64_t parsed;
  if (!value || !parse_i64(*value, parsed)) return fallback;
  return parsed;
}

Status UsageStore::pref_set(std::string_view key, std::string_view value) {
  Stmt q(statement(kPrefSet));
  q.bind(1, key).bind(2, value);
  if (!q.run()) return fail(sqlite3_errmsg(db_));
  return {};
}

WriteOutcome UsageStore::usage_write_session(const FinishedSession& s, std::optional<std::int64_t> row_to_update) {
  const std::int64_t now = time_.now_secs();
  {
    Stmt app(statement(kUpsertApp));
    app.bind(1, s.app_id).bind(2, s.name).bind(3, s.process_name).bind(4, s.category).bind(5, now);
    app.run();
  }
  const std::string day = format_day_key(sat_add(s.started_at, time_.local_offset_secs()));
  const std::int64_t duration = sat_sub(s.ended_at, s.started_at);
  if (row_to_update) {
    Stmt update(statement(kUpdateSession));
    update.bind(1, s.ended_at).bind(2, duration).bind(3, s.focus_id).bind(4, day).bind(5, *row_to_update);
    const bool ran = update.run();
    // The live row can vanish under us (purged, cleared, edited by hand); then the session is
    // inserted, so that a finished period is never reported written while it is lost.
    if (!ran || sqlite3_changes(db_) > 0) return {true, *row_to_update};
  }
  Stmt insert(statement(kInsertSession));
  insert.bind(1, s.app_id).bind(2, s.started_at).bind(3, s.ended_at).bind(4, duration).bind(5, s.focus_id).bind(6, day);
  if (!insert.run()) return {false, 0};
  return {true, sqlite3_last_insert_rowid(db_)};
}

void UsageStore::usage_record_if_not_self(const FinishedSession& session) {
  if (session.app_id == kSelfAppId) return;
  if (live_row_id && live_row_started_at == session.started_at) {
    const std::int64_t row = *live_row_id;
    live_row_id.reset();
    usage_write_session(session, row);
    live_row_started_at = 0;
    return;
  }
  usage_write_session(session, std::nullopt);
}

void UsageStore::usage_purge_old_sessions() {
  if (retention_days <= 0) return;
  // Saturating: a huge retention must give a limit far in the past, never a wrapped one that
  // would delete every session.
  const std::int64_t limit = sat_sub(time_.now_secs(), sat_mul(retention_days, 86400));
  Stmt purge(statement(kPurge));
  purge.bind(1, limit);
  purge.run();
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
  if (store_) return false;
  store_ = std::move(store);
  return true;
}

bool UsageStoreSlot::installed() const {
  std::lock_guard lock(mutex_);
  return store_ != nullptr;
}

void UsageStoreSlot::begin(UsageStore& store) {
  sqlite3_exec(store.db(), "BEGIN", nullptr, nullptr, nullptr);
}

void UsageStoreSlot::commit(UsageStore& store) {
  if (sqlite3_get_autocommit(store.db())) return;  // BEGIN failed: each statement committed itself
  if (sqlite3_exec(store.db(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    sqlite3_exec(store.db(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void UsageStoreSlot::abandon(UsageStore& store) {
  if (!sqlite3_get_autocommit(store.db())) sqlite3_exec(store.db(), "ROLLBACK", nullptr, nullptr, nullptr);
}

// Never destroyed: the detached tracker thread may be inside a tick while the process exits.
UsageStoreSlot& usage_store_slot() {
  static UsageStoreSlot* slot = new UsageStoreSlot;
  return *slot;
}

Status open_usage_store(UsageStoreSlot& slot, const std::filesystem::path& path, const UsageTime& time) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);  // a failure shows in the open
  auto store = UsageStore::open(path, time);
  if (!store) return fail(store.error());
  slot.install(std::move(*store));
  return {};
}

}  // namespace quorvel

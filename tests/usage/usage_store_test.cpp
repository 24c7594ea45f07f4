/*
 * Tests for the usage store. Opening the SQLite file creates the schema and reads settings from
 * the prefs table with strict parsing. At start it also runs a one-time idle migration, purges old
 * sessions and hides the program's own app row. Later tests write through UsageStore methods and
 * through UsageStoreSlot, whose with_store sections roll back and retire the store when an
 * exception escapes. A locked, damaged, unreadable or non-ordinary file still lets start-up finish
 * with an unloaded store installed and every section refused with a reason. A retry callback loads
 * it once the lock goes or the file changes, writing nothing into the folder.
 */
#include "usage/usage_store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>

#include "support/fifo.hpp"
#include "support/full_disk.hpp"
#include "support/temp_dir.hpp"
#include "usage/usage_fakes.hpp"
#include "usage/usage_settings.hpp"
#include "usage/usage_tracker.hpp"

namespace quorvel {
namespace {

using testing::exec_sql;
using testing::FakeUsageTime;
using testing::query_text;
using testing::TempDir;

// Opens through UsageStore::open and records a test failure carrying the error text when that
// fails. It returns nullptr then, so a caller that only needs the file can drop the result at
// once.
std::unique_ptr<UsageStore> open_at(const std::filesystem::path& path, const UsageTime& time) {
  auto store = UsageStore::open(path, time);
  // The ternary reads error() only on a failed result.
  EXPECT_TRUE(store.has_value()) << (store ? "" : store.error());
  return store ? std::move(*store) : nullptr;
}

// A file that has the tables already, with `prefs` rows given as (key, value) pairs.
void seed_prefs(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& prefs,
                const UsageTime& time) {
  // The returned store is a temporary destroyed at the end of this statement, so only the file and
  // its tables remain for the raw inserts below.
  open_at(path, time);  // creates the schema
  // These rows go straight into the file, so each value reaches the next open exactly as the case
  // spells it, untouched by the store's own parsing.
  for (const auto& [k, v] : prefs) exec_sql(path, "INSERT OR REPLACE INTO prefs VALUES ('" + k + "', '" + v + "')");
}

// The display name, process name and category are built from the app id: "code" gives "code name",
// "code.exe" and "Other". The leading field is left empty, and the rows written from these
// sessions show NULL in focus_id.
FinishedSession session(const std::string& app, std::int64_t start, std::int64_t end) {
  return FinishedSession{std::nullopt, app, app + " name", app + ".exe", "Other", start, end};
}

// The store's in-memory defaults hold without any prefs rows, since the store writes none of its
// defaults to the file.
TEST(UsageStore, FreshFileHasTheSchemaAndDefaults) {
  TempDir dir;
  FakeUsageTime time;
  const auto path = dir.path() / "usage.db";
  auto store = open_at(path, time);
  EXPECT_TRUE(store->enabled);
  EXPECT_FALSE(store->paused);
  EXPECT_EQ(store->idle_threshold_secs, 900);
  EXPECT_EQ(store->retention_days, 90);
  EXPECT_EQ(store->next_focus_id, 1);
  // None of the tracking state (open session, live row, last sample, current focus) is set on a
  // fresh store.
  EXPECT_FALSE(store->open_session || store->live_row_id || store->last_sample_at || store->current_focus_id);
  EXPECT_EQ(query_text(path, "SELECT group_concat(name || ':' || type || ':' || \"notnull\" || ':' || pk, ',') FROM pragma_table_info('apps')"),
            "id:TEXT:0:1,name:TEXT:1:0,process_name:TEXT:1:0,executable_path:TEXT:0:0,category:TEXT:1:0,"
            "category_override:TEXT:0:0,hidden:INTEGER:1:0,created_at:INTEGER:1:0,updated_at:INTEGER:1:0");
  EXPECT_EQ(query_text(path, "SELECT group_concat(name || ':' || type, ',') FROM pragma_table_info('sessions')"),
            "id:INTEGER,app_id:TEXT,started_at:INTEGER,ended_at:INTEGER,duration_seconds:INTEGER,focus_id:INTEGER,day:TEXT");
  EXPECT_EQ(query_text(path, "SELECT count(*) FROM prefs"), "0");  // defaults are not written
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits and leaves only owner read and write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(UsageStore, OpenCreatesTheFolderAndFillsTheSlotOnce) {
  TempDir dir;
  FakeUsageTime time;
  UsageStoreSlot slot;
  // The intermediate folders do not exist yet and are created by the open.
  ASSERT_TRUE(open_usage_store(slot, dir.path() / "a" / "Quorvel" / "usage.db", time));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "a" / "Quorvel" / "usage.db"));
  // The slot holds a single store, so installing a second one returns false.
  EXPECT_FALSE(slot.install(open_at(dir.path() / "other.db", time)));
}

// Only an idle_secs of "300" without an idle_v2 flag of exactly "1" is rewritten, to 900, and the
// flag set. With {"300","yes"}, "yes" is not "1", so the migration runs and stores 900|1. Other
// values stay as stored, and 0 or negative values give no threshold.
TEST(UsageStore, IdleMigrationRunsOnceAndOnlyFor300) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> prefs;
    std::optional<std::int64_t> threshold;
    std::string stored_after;  // idle_secs|idle_v2 after the open
  } cases[] = {
      {{{"idle_secs", "300"}}, 900, "900|1"},
      {{{"idle_secs", "300"}, {"idle_v2", "1"}}, 300, "300|1"},
      {{{"idle_secs", "300"}, {"idle_v2", "yes"}}, 900, "900|1"},
      {{{"idle_secs", "600"}}, 600, "600|NULL"},
      {{{"idle_secs", "0"}}, std::nullopt, "0|NULL"},
      {{{"idle_secs", "-60"}}, std::nullopt, "-60|NULL"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FakeUsageTime time;
    const auto path = dir.path() / "usage.db";
    seed_prefs(path, c.prefs, time);
    // query_text shows a missing row as NULL, which is how an unset idle_v2 appears in the
    // expected strings.
    const std::string sql =
        "SELECT (SELECT value FROM prefs WHERE key='idle_secs'), (SELECT value FROM prefs WHERE key='idle_v2')";
    EXPECT_EQ(open_at(path, time)->idle_threshold_secs, c.threshold) << c.prefs[0].second;
    EXPECT_EQ(query_text(path, sql), c.stored_after);
    // The second open finds the flag already set and must leave both the value and the row
    // unchanged.
    EXPECT_EQ(open_at(path, time)->idle_threshold_secs, c.threshold) << "second start changes nothing";
    EXPECT_EQ(query_text(path, sql), c.stored_after);
  }
}

// For booleans only the exact text "1" reads as true; anything else, even an empty value for
// enabled, reads as false rather than the default. Integers accept a leading '+' and a minus sign.
// Blanks, suffixes, fractions and overflow fall back to 900 idle seconds, 90 retention days or 1
// for the next focus id. "-3" parses, so it is kept.
TEST(UsageStore, PrefsReadStrictly) {
  struct Case {
    std::string key, value;
    std::string field;
    std::int64_t expected;
  } cases[] = {
      {"enabled", "1", "enabled", 1},       {"enabled", "true", "enabled", 0}, {"enabled", "", "enabled", 0},
      {"enabled", " 1", "enabled", 0},      {"paused", "1", "paused", 1},      {"paused", "on", "paused", 0},
      {"idle_secs", "+60", "idle", 60},     {"idle_secs", " 60", "idle", 900}, {"idle_secs", "60s", "idle", 900},
      {"idle_secs", "", "idle", 900},       {"idle_secs", "99999999999999999999", "idle", 900},
      {"retention_days", "abc", "retention", 90}, {"retention_days", "-3", "retention", -3},
      {"next_focus", "41", "next_focus", 41},     {"next_focus", "4.5", "next_focus", 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FakeUsageTime time;
    const auto path = dir.path() / "usage.db";
    seed_prefs(path, {{c.key, c.value}}, time);
    auto store = open_at(path, time);
    // Picks the member named by the case. bool converts to 0 or 1, and a missing idle threshold
    // reads as -1 so every field compares as an integer.
    const std::int64_t got = c.field == "enabled"     ? store->enabled
                             : c.field == "paused"    ? store->paused
                             : c.field == "idle"      ? store->idle_threshold_secs.value_or(-1)
                             : c.field == "retention" ? store->retention_days
                                                      : store->next_focus_id;
    EXPECT_EQ(got, c.expected) << c.key << "=\"" << c.value << "\"";
  }
}

// Sessions 1, 2 and 3 end 86401 seconds, 86400 seconds and 0 seconds before now. With retention
// "1" the cutoff is now minus 86400, and only session 1 ended before it. Zero and negative
// retention purge nothing. The maximum value saturates when multiplied into seconds, putting the
// cutoff far in the past.
TEST(UsageStore, PurgeAtStartKeepsTheBoundary) {
  struct Case {
    std::string retention;
    std::string kept;  // ids of the sessions left
  } cases[] = {
      {"1", "2,3"},     // ended exactly a day ago stays; a second earlier goes
      {"0", "1,2,3"},   // keep everything
      {"-1", "1,2,3"},
      {"9223372036854775807", "1,2,3"},  // the limit saturates instead of wrapping into the future
  };
  for (const auto& c : cases) {
    TempDir dir;
    FakeUsageTime time;
    const auto path = dir.path() / "usage.db";
    seed_prefs(path, {{"retention_days", c.retention}}, time);
    const std::int64_t now = time.now;
    // The rows are added after seeding and before the next open, so the purge at that open alone
    // decides which survive.
    exec_sql(path, "INSERT INTO sessions (app_id, started_at, ended_at, duration_seconds, day) VALUES "
                   "('a', 0, " + std::to_string(now - 86401) + ", 1, 'x'), ('a', 0, " + std::to_string(now - 86400) +
                   ", 1, 'x'), ('a', 0, " + std::to_string(now) + ", 1, 'x')");
    open_at(path, time);
    EXPECT_EQ(query_text(path, "SELECT group_concat(id) FROM sessions"), c.kept) << c.retention;
  }
}

TEST(UsageStore, HidesTheProgramsOwnRowAtStart) {
  TempDir dir;
  FakeUsageTime time;
  const auto path = dir.path() / "usage.db";
  open_at(path, time);
  // Columns follow the schema checked in the first test: id, name, process_name, executable_path,
  // category, category_override, hidden, created_at, updated_at.
  exec_sql(path, "INSERT INTO apps VALUES ('quorvel', 'Quorvel', 'quorvel', '', 'Other', NULL, 0, 1, 1),"
                 "('code', 'Code', 'code', '', 'Development', NULL, 0, 1, 1)");
  // On this open the row with id "quorvel" is set hidden, and other rows keep their flag.
  open_at(path, time);
  EXPECT_EQ(query_text(path, "SELECT group_concat(id || '=' || hidden) FROM apps"), "quorvel=1,code=0");
}

TEST(UsageStore, WriteSessionUpsertsTheAppAndKeepsUserChoices) {
  TempDir dir;
  FakeUsageTime time;
  // The offset shifts the day key to local time.
  time.offset = -5 * 3600;
  const auto path = dir.path() / "usage.db";
  auto store = open_at(path, time);
  exec_sql(path, "INSERT INTO apps VALUES ('code', 'Old', 'Code.exe', '', 'Mine', 'Mine', 0, 5, 5)");
  // 00:30 UTC on 2023-11-15 is still the 14th at UTC-5.
  const std::int64_t start = 1700008200;
  // The write upserts the app: name and updated_at take the new values, while process_name,
  // category, category_override and created_at keep the stored ones ("Code.exe", "Mine", "Mine",
  // 5). The duration is end minus start, 90.
  const WriteOutcome out = store->usage_write_session(session("code", start, start + 90), std::nullopt);
  EXPECT_TRUE(out.written);
  EXPECT_EQ(query_text(path, "SELECT name, process_name, category, category_override, created_at, updated_at FROM apps"),
            "code name|Code.exe|Mine|Mine|5|" + std::to_string(time.now));
  // out.row_id is the id of the inserted row. focus_id is NULL because the session carries none.
  EXPECT_EQ(query_text(path, "SELECT id, app_id, started_at, ended_at, duration_seconds, focus_id, day FROM sessions"),
            std::to_string(out.row_id) + "|code|" + std::to_string(start) + "|" + std::to_string(start + 90) + "|90|NULL|2023-11-14");
}

TEST(UsageStore, UpdateOfAVanishedLiveRowInsertsInstead) {
  TempDir dir;
  FakeUsageTime time;
  const auto path = dir.path() / "usage.db";
  auto store = open_at(path, time);
  // Given a live row id whose row has since been deleted, the update matches nothing and the store
  // inserts a fresh row. The returned row id is that new row's.
  const auto first = store->usage_write_session(session("code", 1000, 1010), std::nullopt);
  exec_sql(path, "DELETE FROM sessions");  // cleared or purged under the live row
  const auto again = store->usage_write_session(session("code", 1000, 1050), first.row_id);
  EXPECT_TRUE(again.written);
  // Duration is 1050 minus 1000, 50.
  EXPECT_EQ(query_text(path, "SELECT started_at, ended_at, duration_seconds FROM sessions"), "1000|1050|50");
  EXPECT_EQ(query_text(path, "SELECT id FROM sessions"), std::to_string(again.row_id));
}

TEST(UsageStore, RecordReplacesTheLiveRowAndNeverStoresItself) {
  TempDir dir;
  FakeUsageTime time;
  const auto path = dir.path() / "usage.db";
  auto store = open_at(path, time);
  const auto live = store->usage_write_session(session("code", 1000, 1010), std::nullopt);
  // The live row fields are set by hand, as tracking would after writing the live row.
  store->live_row_id = live.row_id;
  store->live_row_started_at = 1000;
  // The start, 1000, equals live_row_started_at, so this session overwrites the live row in place
  // instead of adding a second code row.
  store->usage_record_if_not_self(session("code", 1000, 1100));
  // A session of the program's own id is skipped entirely; neither a session nor an apps row is
  // written for it.
  store->usage_record_if_not_self(session("quorvel", 1100, 1200));
  store->usage_record_if_not_self(session("other", 1100, 1200));
  EXPECT_EQ(query_text(path, "SELECT app_id, started_at, ended_at FROM sessions ORDER BY id"), "code|1000|1100\nother|1100|1200");
  EXPECT_EQ(query_text(path, "SELECT count(*) FROM apps WHERE id = 'quorvel'"), "0");
  // Recording clears the live row state back to none and 0.
  EXPECT_FALSE(store->live_row_id);
  EXPECT_EQ(store->live_row_started_at, 0);
}

TEST(UsageStore, UnwrittenSecondsOfTheOpenSession) {
  TempDir dir;
  FakeUsageTime time;
  auto store = open_at(dir.path() / "usage.db", time);
  // Without an open session there is nothing unwritten.
  EXPECT_EQ(store->open_session_unwritten_secs(5000), 0);
  store->open_session = OpenSession{std::nullopt, "code", "Code", "code", "Development", 1000};
  // With no live row for this session, the count runs from the session start: 1030 minus 1000 is
  // 30.
  EXPECT_EQ(store->open_session_unwritten_secs(1030), 30);  // no live row yet
  store->live_row_started_at = 1000;
  store->live_row_written_at = 1020;
  // The live row started at the session's start, so only the time since its last write counts:
  // 1030 minus 1020 is 10.
  EXPECT_EQ(store->open_session_unwritten_secs(1030), 10);
  // A write time before the session start is ignored, and the count falls back to the full 30.
  store->live_row_written_at = 900;  // clock went back
  EXPECT_EQ(store->open_session_unwritten_secs(1030), 30);
  // A live row with a different start belongs to another session, so again the full 30 counts.
  store->live_row_started_at = 999;  // the live row is another session's
  store->live_row_written_at = 1020;
  EXPECT_EQ(store->open_session_unwritten_secs(1030), 30);
}

TEST(UsageStoreSlot, AFaultInsideALockedSectionRollsBackAndRetiresTheStore) {
  TempDir dir;
  FakeUsageTime time;
  testing::TestStore t(dir.path(), time);
  // The session write and the pref change happen inside one section, and the thrown exception
  // propagates out of with_store.
  EXPECT_THROW(t.slot.with_store([&](UsageStore& store) -> bool {
    store.usage_write_session(session("code", 1000, 1010), std::nullopt);
    (void)store.pref_set("enabled", "0");
    throw std::bad_alloc();
  }),
               std::bad_alloc);
  // All three tables are empty, so both writes were rolled back together.
  EXPECT_EQ(query_text(t.path, "SELECT (SELECT count(*) FROM sessions), (SELECT count(*) FROM apps), (SELECT count(*) FROM prefs)"),
            "0|0|0");
  // The store is retired: later sections are refused, though installed() still reports a store in
  // the slot.
  EXPECT_FALSE(t.slot.with_store([](UsageStore&) { return true; }));
  EXPECT_TRUE(t.slot.installed());
}

// Another connection's exclusive lock on the file, for the life of the object.
class ExclusiveLock {
 public:
  // BEGIN EXCLUSIVE takes the file lock on this separate connection, and held_ records whether
  // that succeeded.
  explicit ExclusiveLock(const std::filesystem::path& db) {
    sqlite3_open(db.c_str(), &db_);
    held_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~ExclusiveLock() { release(); }
  bool held() const { return held_; }
  // Lets a test drop the lock early; setting db_ to null makes the destructor's later call do
  // nothing.
  void release() {
    if (db_) sqlite3_close_v2(db_);  // an open transaction is rolled back
    db_ = nullptr;
  }

 private:
  sqlite3* db_ = nullptr;
  bool held_ = false;
};

TEST(UsageStore, BusyAtStartTheSettingsAreReadLaterAndTrackingWaitsForThem) {
  TempDir dir;
  FakeUsageTime time;
  const auto path = dir.path() / "usage.db";
  // The prefs are written before the lock is taken, so the later load has real values to read.
  seed_prefs(path, {{"enabled", "0"}, {"paused", "1"}, {"idle_secs", "300"}, {"next_focus", "7"}}, time);
  ExclusiveLock lock(path);
  ASSERT_TRUE(lock.held());

  UsageStoreSlot slot;
  UsageLoadRetry retry;
  // The fourth argument hands over the retry callback; returning an empty Status accepts it, and
  // the open still succeeds while the file is locked.
  ASSERT_TRUE(open_usage_store(slot, path, time, [&](UsageLoadRetry r) -> Status {
    retry = std::move(r);
    return {};
  }));
  ASSERT_TRUE(retry);
  EXPECT_TRUE(slot.installed());
  // The installed store is not loaded, so sections fail with NotLoaded.
  auto section = slot.with_store([](UsageStore&) { return true; });
  ASSERT_FALSE(section);
  EXPECT_EQ(section.error().kind, UsageStoreError::Kind::NotLoaded);
  bool looked = false;
  // The callback stands for the tracker's look at the current app; a tick skips it while the
  // settings are unknown.
  usage_tracker_tick(slot, [&] {
    looked = true;
    return TrackerObservation{};
  });
  EXPECT_FALSE(looked) << "nothing is tracked before the settings are known";

  EXPECT_FALSE(retry()) << "still held";
  lock.release();
  // Once the lock is gone the retry loads the store and reports success.
  EXPECT_TRUE(retry());
  auto settings = slot.with_store([](UsageStore& s) {
    return std::make_tuple(s.enabled, s.paused, s.idle_threshold_secs.value_or(-1), s.next_focus_id);
  });
  ASSERT_TRUE(settings);
  // The idle threshold reads 900, not the stored 300, because the migration runs during this
  // delayed load.
  EXPECT_EQ(*settings, std::make_tuple(false, true, std::int64_t{900}, std::int64_t{7}));
  EXPECT_EQ(query_text(path, "SELECT value FROM prefs WHERE key = 'idle_v2'"), "1") << "the migration ran once read";
}

// The bytes of a file, or of nothing (a folder, a FIFO, a device, no file): what must not change.
std::string bytes_of(const std::filesystem::path& path) {
  // The error_code overload avoids an exception on a symlink loop or a missing path.
  std::error_code ec;
  // Only a regular file is read; opening a FIFO could block and a device such as /dev/zero has no
  // end, so those count as empty.
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  // Sorting makes the comparison independent of directory order.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A usage database of many pages with sessions in it, as a year of use leaves one.
void write_used_database(const std::filesystem::path& path, const UsageTime& time) {
  // enabled is stored as "0", so a successful read of this file shows enabled false.
  seed_prefs(path, {{"enabled", "0"}}, time);
  std::string sql = "BEGIN; INSERT INTO apps VALUES ('code', 'Code', 'Code.exe', '', 'Development', NULL, 0, 1, 1);";
  // 600 one-second sessions ending within the last 600 seconds stay inside the default retention.
  // Together they fill many pages, so a halved file or an overwritten page hits real data.
  for (int i = 0; i < 600; ++i)
    sql += "INSERT INTO sessions (app_id, started_at, ended_at, duration_seconds, day) VALUES ('code', " +
           std::to_string(time.now_secs() - 600 + i) + ", " + std::to_string(time.now_secs() - 599 + i) +
           ", 1, '2023-11-14');";
  // All inserts go through as a single transaction.
  exec_sql(path, sql + "COMMIT;");
}

// Start-up goes on at once with a file that cannot be used: the settings are waited for
// (tracking off), every section is refused with the reason, and neither start-up nor a later
// attempt writes a byte into the folder or waits on a FIFO there.
TEST(UsageStore, AFileThatCannotBeUsedLeavesStartUpGoingAndStaysAsItWas) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& db)> make;
    const char* reason;
  };
  // Builds a sound database and then places a FIFO at the path plus a suffix, the names SQLite
  // uses for its rollback journal, write-ahead log and shared-memory file.
  const auto fifo_beside = [](const char* suffix) {
    return [suffix](const std::filesystem::path& db) {
      write_used_database(db, FakeUsageTime{});
      ASSERT_TRUE(testing::make_fifo(std::filesystem::path(db) += suffix));
    };
  };
  const Case cases[] = {
      {"truncated to half",
       [](const std::filesystem::path& db) {
         write_used_database(db, FakeUsageTime{});
         // Halving the size cuts off later pages, which SQLite reports as a malformed image.
         std::filesystem::resize_file(db, std::filesystem::file_size(db) / 2);
       },
       "database disk image is malformed"},
      {"a page overwritten",
       [](const std::filesystem::path& db) {
         write_used_database(db, FakeUsageTime{});
         std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
         // Overwrites 4096 bytes starting at byte 12288 with one repeated byte, leaving the start
         // of the file intact.
         file.seekp(3 * 4096);
         file << std::string(4096, '\x5a');
       },
       "database disk image is malformed"},
      {"text in its place", [](const std::filesystem::path& db) { std::ofstream(db) << "not a database\n"; },
       "file is not a database"},
      {"a folder in its place", [](const std::filesystem::path& db) { std::filesystem::create_directory(db); },
       "unable to open database file"},
      {"a loop of symbolic links", [](const std::filesystem::path& db) { std::filesystem::create_symlink("usage.db", db); },
       "unable to open database file"},
      {"another program's database",
       [](const std::filesystem::path& db) {
         // A table called apps with unrelated columns must be recognised as foreign data, not
         // adopted or changed.
         exec_sql(db, "CREATE TABLE apps (package TEXT, version INTEGER); CREATE TABLE installs (at INTEGER);"
                      "INSERT INTO apps VALUES ('editor', 3);");
       },
       "usage.db holds another program's data"},
      {"another program's settings table",
       [](const std::filesystem::path& db) { exec_sql(db, "CREATE TABLE prefs (name TEXT, value TEXT);"); },
       "usage.db holds another program's data"},
      {"linked to /dev/zero", [](const std::filesystem::path& db) { std::filesystem::create_symlink("/dev/zero", db); },
       "usage.db is not an ordinary file"},
      {"linked to /dev/null", [](const std::filesystem::path& db) { std::filesystem::create_symlink("/dev/null", db); },
       "usage.db is not an ordinary file"},
      {"a FIFO in its place", [](const std::filesystem::path& db) { ASSERT_TRUE(testing::make_fifo(db)); },
       "usage.db is not an ordinary file"},
      {"a FIFO as its journal", fifo_beside("-journal"), "usage.db-journal is not an ordinary file"},
      {"a FIFO as its log", fifo_beside("-wal"), "usage.db-wal is not an ordinary file"},
      {"a FIFO as its shared memory", fifo_beside("-shm"), "usage.db-shm is not an ordinary file"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FakeUsageTime time;
    const auto path = dir.path() / "usage.db";
    c.make(path);
    const std::string bytes = bytes_of(path);
    const std::vector<std::string> names = names_in(dir.path());

    std::vector<std::filesystem::path> fifos;
    // Collects any FIFO among the file and its three companions so that the opens below are
    // checked for not waiting on them.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      const std::filesystem::path file = std::filesystem::path(path) += suffix;
      std::error_code ec;
      if (std::filesystem::is_fifo(file, ec)) fifos.push_back(file);
    }

    UsageStoreSlot slot;
    UsageLoadRetry retry;
    Status opened;
    // The open runs inside ends_without_waiting, so the test fails if start-up waits on one of the
    // FIFOs.
    EXPECT_TRUE(testing::ends_without_waiting(fifos, [&] {
      opened = open_usage_store(slot, path, time, [&](UsageLoadRetry r) -> Status {
        retry = std::move(r);
        return {};
      });
    })) << c.name << ": start-up waited on a FIFO";
    ASSERT_TRUE(opened) << c.name;
    ASSERT_TRUE(retry) << c.name << ": no later attempt";
    EXPECT_TRUE(slot.installed()) << c.name;
    const auto section = slot.with_store([](UsageStore&) { return true; });
    ASSERT_FALSE(section) << c.name;
    EXPECT_EQ(section.error().kind, UsageStoreError::Kind::NotLoaded) << c.name;
    // The reason is the exact text expected for the case; usage_refusal appends it in parentheses
    // followed by a period.
    EXPECT_EQ(section.error().reason, c.reason) << c.name;
    EXPECT_EQ(usage_refusal("Screen time could not be read", section.error()),
              std::string("Screen time could not be read (") + c.reason + ").")
        << c.name;
    bool looked = false;
    usage_tracker_tick(slot, [&] {
      looked = true;
      return TrackerObservation{};
    });
    EXPECT_FALSE(looked) << c.name << ": tracked without the settings";

    // Starting at true makes the check fail if the retry never ran.
    bool retried = true;
    EXPECT_TRUE(testing::ends_without_waiting(fifos, [&] { retried = retry(); })) << c.name;
    EXPECT_FALSE(retried) << c.name;
    EXPECT_FALSE(slot.with_store([](UsageStore&) { return true; })) << c.name;
    // Neither the open nor the retry changed the file's bytes or added a journal or any other file
    // beside it.
    EXPECT_EQ(bytes_of(path), bytes) << c.name;
    EXPECT_EQ(names_in(dir.path()), names) << c.name << ": a journal or another file was left";
  }
}

// What the user does about a damaged file, while the program runs: the next attempt after the
// file changed reads it.
TEST(UsageStore, ADamagedFileIsReadAgainOnceItChanges) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path& db, const std::filesystem::path& sound)> remedy;
    bool enabled;  // the setting read then
  };
  // Removing the file lets the retry create a fresh one with the default enabled true. The sound
  // copy carries enabled "0" from write_used_database.
  const Case cases[] = {
      {"removed", [](const auto& db, const auto&) { std::filesystem::remove(db); }, true},
      {"replaced by a sound copy", [](const auto& db, const auto& sound) { std::filesystem::rename(sound, db); },
       false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    FakeUsageTime time;
    const auto path = dir.path() / "usage.db";
    const auto sound = dir.path() / "sound.db";
    write_used_database(sound, time);
    std::filesystem::copy_file(sound, path);
    // Halving the copy damages it while sound.db stays readable for the second remedy.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);

    UsageStoreSlot slot;
    UsageLoadRetry retry;
    ASSERT_TRUE(open_usage_store(slot, path, time, [&](UsageLoadRetry r) -> Status {
      retry = std::move(r);
      return {};
    }));
    ASSERT_TRUE(retry);
    // An unchanged damaged file is not read again.
    EXPECT_FALSE(retry()) << c.name << ": unchanged, it stays unread";
    c.remedy(path, sound);
    EXPECT_TRUE(retry()) << c.name;
    const auto enabled = slot.with_store([](UsageStore& s) { return s.enabled; });
    ASSERT_TRUE(enabled) << c.name << ": " << enabled.error().reason;
    EXPECT_EQ(*enabled, c.enabled) << c.name;
  }
}

// Read permission is the user's to give: root reads every file, so this runs for other users only.
TEST(UsageStore, AFileWithoutReadPermissionIsWaitedFor) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  TempDir dir;
  FakeUsageTime time;
  const auto path = dir.path() / "usage.db";
  seed_prefs(path, {}, time);
  // Mode 0 removes every permission, so even the owner cannot open it.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  UsageStoreSlot slot;
  UsageLoadRetry retry;
  ASSERT_TRUE(open_usage_store(slot, path, time, [&](UsageLoadRetry r) -> Status {
    retry = std::move(r);
    return {};
  }));
  const auto section = slot.with_store([](UsageStore&) { return true; });
  ASSERT_FALSE(section);
  EXPECT_EQ(section.error().reason, "unable to open database file");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  // With read permission back, the retry loads the store.
  EXPECT_TRUE(retry());
}

// A file this process cannot write: its mode for a user, a read-only mount for root, who ignores
// modes (skipped where neither is possible).
TEST(UsageStore, OnAReadOnlyFileChangesAreRefusedAndMemoryStaysAsStored) {
  TempDir dir;
  FakeUsageTime time;
  std::unique_ptr<testing::PrivateTmpfs> mount;
  std::filesystem::path folder = dir.path();
  if (::geteuid() == 0) {
    std::string why;
    mount = testing::PrivateTmpfs::mount(1 << 20, &why);
    if (!mount) GTEST_SKIP() << "no read-only file system for root: " << why;
    folder = mount->path();
  }
  const auto path = folder / "usage.db";
  seed_prefs(path, {{"enabled", "1"}, {"next_focus", "3"}}, time);
  exec_sql(path, "INSERT INTO apps VALUES ('code', 'Code', 'Code.exe', '', 'Development', NULL, 0, 1, 1);"
                 "INSERT INTO sessions (app_id, started_at, ended_at, duration_seconds, day) VALUES ('code', 1, 2, 1, 'x')");
  if (mount)
    ASSERT_TRUE(mount->remount_read_only());
  else
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  // Snapshot of prefs, categories and session count, compared after the refused changes.
  const std::string file_before = query_text(path, "SELECT (SELECT group_concat(key || value) FROM prefs), "
                                                   "(SELECT group_concat(category) FROM apps), (SELECT count(*) FROM sessions)");

  UsageStoreSlot slot;
  // A readable file loads, so the failures below come from writing.
  ASSERT_TRUE(open_usage_store(slot, path, time)) << "a file that can be read starts";
  using Change = std::function<UsageOutcome<void>()>;
  // Each change must fail with NotStored and SQLite's read-only message.
  const std::pair<const char*, Change> changes[] = {
      {"configure", [&] { return configure_usage_tracking(slot, false, true, 0, 1); }},
      {"category", [&] { return usage_set_category(slot, "code", "Deep work"); }},
      {"clear", [&] { return usage_clear(slot); }},
  };
  for (const auto& [name, change] : changes) {
    const UsageOutcome<void> done = change();
    ASSERT_FALSE(done) << name;
    EXPECT_EQ(done.error().kind, UsageStoreError::Kind::NotStored) << name;
    EXPECT_EQ(done.error().reason, "attempt to write a readonly database") << name;
  }
  // A focus start that cannot be stored returns 0 and leaves the current focus empty.
  EXPECT_EQ(usage_focus_begin(slot), 0);
  auto memory = slot.with_store([](UsageStore& s) {
    return std::make_tuple(s.enabled, s.paused, s.retention_days, s.next_focus_id, s.current_focus_id.has_value());
  });
  ASSERT_TRUE(memory);
  // Memory keeps the stored values: enabled true, next focus 3, the default 90 days. Nothing from
  // the refused configure was applied.
  EXPECT_EQ(*memory, std::make_tuple(true, false, std::int64_t{90}, std::int64_t{3}, false));
  EXPECT_EQ(query_text(path, "SELECT (SELECT group_concat(key || value) FROM prefs), "
                             "(SELECT group_concat(category) FROM apps), (SELECT count(*) FROM sessions)"),
            file_before);
}

TEST(UsageStoreSlot, WithoutAStoreEverySectionIsSkipped) {
  UsageStoreSlot slot;
  bool ran = false;
  // With no store installed, with_store returns a failed result and does not run the section.
  EXPECT_FALSE(slot.with_store([&](UsageStore&) { return ran = true; }));
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quorvel

// The usage database while the program runs: damaged, replaced, deleted, or its folder opened up
// under the running store, through the tracker's ticks and the commands' bodies.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sqlite3.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "support/fifo.hpp"
#include "support/temp_dir.hpp"
#include "usage/usage_fakes.hpp"
#include "usage/usage_reports.hpp"
#include "usage/usage_settings.hpp"
#include "usage/usage_tracker.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

using testing::exec_sql;
using testing::FakeUsageTime;
using testing::query_text;
using testing::TempDir;

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool is_there(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// A usage.db as some weeks of use leave it: the tables, one setting and enough sessions for the
// file to span many pages (about 150 KiB).
void write_used_database(const fs::path& path, const UsageTime& time, std::string_view app = "code",
                         std::string_view idle_secs = "900") {
  ASSERT_TRUE(UsageStore::open(path, time));
  std::string sql = "BEGIN; INSERT INTO prefs VALUES ('idle_secs', '" + std::string(idle_secs) +
                    "'); INSERT INTO apps VALUES ('" + std::string(app) + "', '" + std::string(app) +
                    " app', 'x.exe', '', 'Development', NULL, 0, 1, 1);";
  for (int i = 0; i < 3000; ++i)
    sql += "INSERT INTO sessions (app_id, started_at, ended_at, duration_seconds, day) VALUES ('" + std::string(app) +
           "', " + std::to_string(time.now_secs() - 7200 + i) + ", " + std::to_string(time.now_secs() - 7199 + i) +
           ", 1, '" + format_day_key(time.now_secs()) + "');";
  exec_sql(path, sql + "COMMIT;");
}

// The store of a running program over `path`: open_usage_store with the retries kept for the
// test to run, and tracker ticks two seconds apart with Editor.exe in front.
struct Running {
  explicit Running(fs::path db) : path(std::move(db)) {}
  Status start() {
    return open_usage_store(slot, path, time, [this](UsageLoadRetry r) -> Status {
      retry = std::move(r);
      ++retries_scheduled;
      return {};
    });
  }
  void tick() {
    time.now += 2;
    usage_tracker_tick(slot, [] {
      TrackerObservation seen;
      seen.sample = ForegroundSample{"Editor.exe", "Editor", "Development"};
      return seen;
    });
  }
  // SQLite's reason when sections are refused, "" when they run.
  std::string refusal() {
    const auto section = slot.with_store([](UsageStore&) { return true; });
    return section ? "" : section.error().reason;
  }
  std::string editor_rows() { return query_text(path, "SELECT count(*) FROM sessions WHERE app_id = 'editor'"); }

  const fs::path path;
  FakeUsageTime time;
  UsageStoreSlot slot;
  UsageLoadRetry retry;
  int retries_scheduled = 0;
};

// Damage done to the file in place by something else than SQLite, while the program has it open.
void overwrite(const fs::path& path, std::streamoff at, const std::string& bytes) {
  std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp(at);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void zero_sessions_root_page(const fs::path& path) {
  const std::int64_t page = std::stoll(query_text(path, "PRAGMA page_size"));
  const std::int64_t root = std::stoll(query_text(path, "SELECT rootpage FROM sqlite_master WHERE name = 'sessions'"));
  overwrite(path, (root - 1) * page, std::string(static_cast<std::size_t>(page), '\0'));
}

// Once the file is found damaged, nothing is written to it any more: each change is refused with
// the reason, the tracker's ticks leave it byte for byte as it was, and it is read again (and
// written again) once the user puts a sound copy in its place.
TEST(UsageFile, AFileDamagedWhileInUseIsNoLongerWrittenAndIsReadAgainOnceReplaced) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::string reason;
  };
  const Case cases[] = {
      {"the sessions table's root page zeroed", zero_sessions_root_page, "database disk image is malformed"},
      {"20 KiB overwritten in the middle",
       [](const fs::path& db) {
         overwrite(db, static_cast<std::streamoff>(fs::file_size(db) / 2 - 10240), std::string(20480, '\x5a'));
       },
       "database disk image is malformed"},
      {"text over the whole file",
       [](const fs::path& db) { std::ofstream(db, std::ios::binary | std::ios::trunc) << "not a database any more\n"; },
       "file is not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Running app(dir.path() / "usage.db");
    write_used_database(app.path, app.time);
    write_used_database(dir.path() / "sound.db", app.time, "writer", "1800");
    ASSERT_TRUE(app.start());
    for (int i = 0; i < 3; ++i) app.tick();
    ASSERT_EQ(app.editor_rows(), "1") << "the tracker writes the session in front";

    c.damage(app.path);
    const std::string damaged = bytes_of(app.path);
    for (int i = 0; i < 3; ++i) app.tick();
    const UsageOutcome<void> configured = configure_usage_tracking(app.slot, false, true, 5, 30);
    ASSERT_FALSE(configured);
    EXPECT_EQ(configured.error().reason, c.reason);
    const UsageOutcome<void> cleared = usage_clear(app.slot);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.error().reason, c.reason);
    const Result<Json> report = usage_report(app.slot, "today");
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error(), "Screen time could not be read (" + c.reason + ").");
    EXPECT_EQ(usage_focus_begin(app.slot), 0);
    EXPECT_EQ(app.refusal(), c.reason);
    EXPECT_TRUE(bytes_of(app.path) == damaged) << "the damaged file was written";
    EXPECT_FALSE(is_there(fs::path(app.path) += "-journal"));

    ASSERT_TRUE(app.retry) << "no retry after the damage";
    EXPECT_FALSE(app.retry()) << "unchanged, it stays unread";
    EXPECT_TRUE(bytes_of(app.path) == damaged);
    fs::rename(dir.path() / "sound.db", app.path);
    EXPECT_TRUE(app.retry());
    app.tick();
    app.tick();
    EXPECT_EQ(app.editor_rows(), "1") << "tracking goes on into the sound copy";
    const Result<Json> back = usage_report(app.slot, "today");
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ((*back)["prefs"]["idleMinutes"], 30) << "the sound copy's settings";
  }
}

// A file replaced by another (a sound copy renamed over it) or deleted is taken up at the next
// tick: the session being timed goes on into the new file, which has the tables, its own settings
// and the rows written from then on; the old file is not written any more.
TEST(UsageFile, AFileReplacedOrDeletedWhileInUseIsTakenUp) {
  enum class Change { ReplacedByAnother, ReplacedByItsCopy, Deleted };
  struct Case {
    const char* name;
    Change change;
    int apps;  // in today's report afterwards
  };
  const Case cases[] = {
      {"another sound file renamed over it", Change::ReplacedByAnother, 2},
      {"a copy of itself renamed over it (a backup put back)", Change::ReplacedByItsCopy, 2},
      {"deleted", Change::Deleted, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Running app(dir.path() / "usage.db");
    write_used_database(app.path, app.time);
    if (c.change == Change::ReplacedByAnother) write_used_database(dir.path() / "copy.db", app.time, "writer", "1800");
    ASSERT_TRUE(app.start());
    for (int i = 0; i < 3; ++i) app.tick();
    ASSERT_EQ(app.editor_rows(), "1");
    const std::int64_t started = std::stoll(query_text(app.path, "SELECT started_at FROM sessions WHERE app_id = 'editor'"));
    if (c.change == Change::ReplacedByItsCopy) fs::copy_file(app.path, dir.path() / "copy.db");

    // The old file, still reachable through a link of its own.
    fs::create_hard_link(app.path, dir.path() / "old.db");
    if (c.change == Change::Deleted)
      fs::remove(app.path);
    else
      fs::rename(dir.path() / "copy.db", app.path);
    const std::string old_bytes = bytes_of(dir.path() / "old.db");
    for (int i = 0; i < 3; ++i) app.tick();

    ASSERT_TRUE(is_there(app.path)) << "no new file";
    EXPECT_EQ(query_text(app.path, "SELECT started_at, ended_at FROM sessions WHERE app_id = 'editor'"),
              std::to_string(started) + "|" + std::to_string(app.time.now))
        << "the session in front goes on into the new file";
    EXPECT_TRUE(bytes_of(dir.path() / "old.db") == old_bytes) << "the old file is still written";
    EXPECT_EQ(app.refusal(), "");
    EXPECT_TRUE(configure_usage_tracking(app.slot, true, false, 10, 90));
    EXPECT_EQ(query_text(app.path, "SELECT value FROM prefs WHERE key = 'idle_secs'"), "600");
    const Result<Json> report = usage_report(app.slot, "today");
    ASSERT_TRUE(report) << report.error();
    EXPECT_EQ((*report)["appCount"], c.apps) << dump_compact(*report).substr(0, 300);
  }
}

// Another process wrote the file and still holds it: nothing of this one's is written into it
// until it has been read whole, which is done once the other lets go.
TEST(UsageFile, AFileAnotherWriterStillHoldsIsNotWrittenBeforeItIsRead) {
  TempDir dir;
  Running app(dir.path() / "usage.db");
  write_used_database(app.path, app.time);
  ASSERT_TRUE(app.start());
  for (int i = 0; i < 3; ++i) app.tick();
  ASSERT_EQ(app.editor_rows(), "1");

  exec_sql(app.path, "INSERT INTO prefs VALUES ('note', 'from another process')");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(app.path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const std::string held = bytes_of(app.path);
  app.tick();
  EXPECT_EQ(app.refusal(), std::string(kUsageBusyReason));
  EXPECT_TRUE(bytes_of(app.path) == held) << "written before it was read";

  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(app.refusal(), "");
  app.tick();
  EXPECT_EQ(query_text(app.path, "SELECT ended_at FROM sessions WHERE app_id = 'editor'"), std::to_string(app.time.now))
      << "the session goes on being written once the file is read";
}

// A FIFO left where SQLite keeps its shared memory: screen time waits, and is kept again once it
// is gone (the database itself never changed meanwhile).
TEST(UsageFile, AFifoBesideTheFileIsWaitedOutUntilItGoes) {
  TempDir dir;
  Running app(dir.path() / "usage.db");
  write_used_database(app.path, app.time);
  const fs::path shm = fs::path(app.path) += "-shm";
  ASSERT_TRUE(testing::make_fifo(shm));
  ASSERT_TRUE(app.start());
  EXPECT_EQ(app.refusal(), "usage.db-shm is not an ordinary file");
  ASSERT_TRUE(app.retry);
  EXPECT_FALSE(app.retry());

  fs::remove(shm);
  EXPECT_TRUE(app.retry()) << "the FIFO is gone";
  for (int i = 0; i < 3; ++i) app.tick();
  EXPECT_EQ(app.editor_rows(), "1");
}

// Makes a folder refuse new files, for root too (whom modes do not stop): an immutable folder.
// Undone on destruction. null when neither can be done here.
class UnwritableFolder {
 public:
  static std::unique_ptr<UnwritableFolder> make(const fs::path& folder) {
    auto made = std::unique_ptr<UnwritableFolder>(new UnwritableFolder(folder));
    if (::geteuid() != 0) return ::chmod(folder.c_str(), 0500) == 0 ? std::move(made) : nullptr;
    made->immutable_ = made->set_immutable(true);
    if (!made->immutable_) return nullptr;
    return made;
  }
  ~UnwritableFolder() { release(); }
  void release() {
    if (immutable_) set_immutable(false);
    immutable_ = false;
    ::chmod(folder_.c_str(), 0700);
  }

 private:
  explicit UnwritableFolder(fs::path folder) : folder_(std::move(folder)) {}
  bool set_immutable(bool on) {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  fs::path folder_;
  bool immutable_ = false;
};

// usage.db cannot be made because its folder takes no new file: once the folder is opened up, the
// next retry makes it and screen time is kept from then on.
TEST(UsageFile, AFolderThatTakesNoFileAtStartIsTriedAgainUntilItDoes) {
  TempDir dir;
  const fs::path folder = dir.path() / "Quorvel";
  fs::create_directory(folder);
  auto locked = UnwritableFolder::make(folder);
  if (!locked) GTEST_SKIP() << "no folder here refuses new files to this user";
  Running app(folder / "usage.db");
  ASSERT_TRUE(app.start());
  EXPECT_EQ(app.refusal(), "unable to open database file");
  ASSERT_TRUE(app.retry);
  EXPECT_FALSE(app.retry());
  EXPECT_FALSE(is_there(app.path));

  locked->release();
  EXPECT_TRUE(app.retry()) << "the folder takes the file now";
  EXPECT_EQ(app.refusal(), "");
  for (int i = 0; i < 3; ++i) app.tick();
  EXPECT_EQ(app.editor_rows(), "1");
}

// A section whose statements meet a damaged page it had not read before (so no look at the file
// could have told): nothing of it is committed, the change is refused with the reason, and no
// later section uses the store.
TEST(UsageFile, ASectionThatMeetsDamageKeepsNothingAndLetsTheStoreGo) {
  TempDir dir;
  FakeUsageTime time;
  const fs::path path = dir.path() / "usage.db";
  write_used_database(path, time);
  UsageStoreSlot slot;
  {
    auto opened = UsageStore::open(path, time);
    ASSERT_TRUE(opened) << opened.error();
    slot.install(std::move(*opened));
  }
  zero_sessions_root_page(path);
  const std::string damaged = bytes_of(path);
  // The pages read while opening would hide the damage from this connection.
  (void)slot.with_store([](UsageStore& store) { return sqlite3_db_release_memory(store.db()) >= 0; });

  const UsageOutcome<void> configured = configure_usage_tracking(slot, false, true, 5, 30);
  ASSERT_FALSE(configured);
  EXPECT_EQ(configured.error().reason, "database disk image is malformed");
  usage_tracker_tick(slot, [] {
    TrackerObservation seen;
    seen.sample = ForegroundSample{"Editor.exe", "Editor", "Development"};
    return seen;
  });
  EXPECT_TRUE(bytes_of(path) == damaged) << "written beside the damage";
  const auto later = slot.with_store([](UsageStore&) { return true; });
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().kind, UsageStoreError::Kind::NotLoaded);
  EXPECT_EQ(later.error().reason, "database disk image is malformed");
}

}  // namespace
}  // namespace quorvel

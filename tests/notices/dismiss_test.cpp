#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "fixture_db.hpp"
#include "notices/dismiss.hpp"
#include "platform/notices.hpp"
#include "support/fifo.hpp"
#include "support/full_disk.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using testing::FixtureDb;
using testing::Row;
using testing::ticks;
using testing::toast_xml;

// Records what the desktop was asked to withdraw; can be made to hang until released.
class FakeCentre : public NotificationCentre {
 public:
  explicit FakeCentre(fs::path folder) : folder_(std::move(folder)) {}
  std::optional<fs::path> database_folder() const override { return folder_; }
  void remove(const std::vector<std::uint32_t>& ids) override {
    wait_if_held();
    std::lock_guard lock(mutex_);
    removed.insert(removed.end(), ids.begin(), ids.end());
  }
  void clear() override {
    wait_if_held();
    std::lock_guard lock(mutex_);
    ++clears;
  }
  void hold() { held_ = true; }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    cv_.notify_all();
  }
  std::vector<std::uint32_t> removed;
  int clears = 0;

 private:
  void wait_if_held() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !held_; });
  }
  fs::path folder_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
};

TEST(DismissKeys, ExpansionTable) {
  using V = std::vector<std::string>;
  EXPECT_EQ(expand_dismiss_ids({"win-42"}), (V{"win-42", "42", "42"}));
  EXPECT_EQ(expand_dismiss_ids({"42"}), (V{"42", "42", "42"}));
  EXPECT_EQ(expand_dismiss_ids({"win-+7"}), (V{"win-+7", "+7", "7"}));
  EXPECT_EQ(expand_dismiss_ids({"win-abc"}), (V{"win-abc", "abc"}));
  EXPECT_EQ(expand_dismiss_ids({"win-"}), (V{"win-"}));
  EXPECT_EQ(expand_dismiss_ids({"WIN-5", "win-007"}), (V{"WIN-5", "WIN-5", "win-007", "007", "7"}));
}

class Dismissal : public ::testing::Test {
 protected:
  void SetUp() override {
    FixtureDb db(db_path());
    for (long long id : {7, 42, 43}) db.add(Row{.id = id, .payload = toast_xml("<text>t</text>"), .arrival = ticks(id)});
    db.add(Row{.id = 100LL, .payload = "x", .record_id = 42});  // removed through its RecordId
    db.add(Row{.id = 200LL, .payload = "x", .type = "Tile"});
    db.add(Row{.id = 201LL, .payload = "x", .type = "ToastLike"});
    centre = std::make_shared<FakeCentre>(dir.path());
  }
  fs::path db_path() const { return dir.path() / "wpndatabase.db"; }
  long long rows(const std::string& where = "1") {
    sqlite3* live;
    sqlite3_open(db_path().c_str(), &live);
    // A removal still running on its own thread may hold the write lock: wait for it rather than
    // read a failed query as zero rows.
    sqlite3_busy_timeout(live, 10000);
    sqlite3_stmt* s;
    sqlite3_prepare_v2(live, ("SELECT count(*) FROM Notification WHERE " + where).c_str(), -1, &s, nullptr);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW) << sqlite3_errmsg(live);
    long long n = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close(live);
    return n;
  }
  testing::TempDir dir;
  std::shared_ptr<FakeCentre> centre;
};

TEST_F(Dismissal, WinIdRemovesFromTheCentreAndByIdAndRecordId) {
  dismiss_system_notices({"win-42"}, centre);
  EXPECT_EQ(centre->removed, (std::vector<std::uint32_t>{42}));
  EXPECT_EQ(rows("Id IN (42, 100)"), 0);
  EXPECT_EQ(rows(), 4);
}

TEST_F(Dismissal, IdTable) {
  struct Case {
    std::vector<std::string> ids;
    std::vector<std::uint32_t> withdrawn;
    long long rows_left;
  };
  const Case cases[] = {
      {{"42"}, {42}, 4},
      {{"win-+7"}, {7}, 5},
      {{"win-abc"}, {}, 6},
      {{"win-"}, {}, 6},
      {{"win-7", "win-43"}, {7, 43}, 4},
  };
  for (const auto& c : cases) {
    fs::remove(db_path());
    SetUp();
    dismiss_system_notices(c.ids, centre);
    EXPECT_EQ(centre->removed, c.withdrawn) << c.ids.front();
    EXPECT_EQ(rows(), c.rows_left) << c.ids.front();
  }
}

TEST_F(Dismissal, EmptyIdsDoNothing) {
  dismiss_system_notices({}, centre);
  EXPECT_TRUE(centre->removed.empty());
  EXPECT_EQ(rows(), 6);
}

TEST_F(Dismissal, ClearDeletesEveryToastRowInAnyCaseAndKeepsTheRest) {
  clear_system_notices(centre);
  EXPECT_EQ(centre->clears, 1);
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(rows("Type = 'Tile'"), 1);
}

TEST_F(Dismissal, WithoutACentreTheRowsStillGo) {
  remove_notification_thread({"win-43"}, nullptr, db_path());
  EXPECT_EQ(rows("Id = 43"), 0);
}

TEST_F(Dismissal, MissingDatabaseIsNeverCreated) {
  auto missing = dir.path() / "nowhere" / "wpndatabase.db";
  delete_notice_rows(missing, {"win-1"});
  delete_toast_rows(missing);
  EXPECT_FALSE(fs::exists(missing));
}

// Another process that holds the database in an exclusive transaction until it is ended.
class DatabaseHolder {
 public:
  explicit DatabaseHolder(const fs::path& db)
      : process_({"python3", "-c",
                  "import sqlite3, sys, time\n"
                  "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                  "c.execute('BEGIN EXCLUSIVE')\n"
                  "print('held', flush=True)\n"
                  "time.sleep(600)\n",
                  db.string()}) {}
  bool holding() { return process_.next_line() == "held"; }

 private:
  testing::ChildProcess process_;
};

// Whether a thread of this process is named `name`.
bool thread_running(std::string_view name) {
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) return true;
  }
  return false;
}

// Rows that could not be deleted are still listed: the removal says so, with the reason, instead
// of answering as if they were gone, and leaves every row in place. The command's own wait covers
// the database's lock wait.
TEST_F(Dismissal, RowsThatCouldNotBeDeletedAreRefusedWithTheReasonAndAllStay) {
  enum class Trouble { kFullDisk, kHeldByAnotherProcess };
  struct Case {
    const char* name;
    std::function<Status()> remove;
    Trouble trouble;
    std::string reason;
  } cases[] = {
      {"dismiss on a full disk", [&] { return dismiss_system_notices({"win-42"}, centre); }, Trouble::kFullDisk,
       "disk I/O error"},
      {"clear on a full disk", [&] { return clear_system_notices(centre); }, Trouble::kFullDisk, "disk I/O error"},
      {"dismiss while another process holds the file",
       [&] { return dismiss_system_notices({"win-42", "win-7", "win-43"}, centre); }, Trouble::kHeldByAnotherProcess,
       "database is locked"},
      {"clear while another process holds the file", [&] { return clear_system_notices(centre); },
       Trouble::kHeldByAnotherProcess, "database is locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status removed;
    if (c.trouble == Trouble::kFullDisk) {
      testing::ScopedFileSizeLimit full(0);
      removed = c.remove();
    } else {
      DatabaseHolder holder(db_path());
      ASSERT_TRUE(holder.holding());
      removed = c.remove();
    }
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), c.reason);
    EXPECT_EQ(notice_removal_refusal(removed.error()), "The notices could not be removed (" + c.reason + ").");
    EXPECT_FALSE(thread_running("notice-dismiss") || thread_running("notice-clear")) << "answered before the end";
    EXPECT_EQ(rows(), 6);
  }
  EXPECT_TRUE(dismiss_system_notices({"win-42"}, centre));
  EXPECT_EQ(rows("Id IN (42, 100)"), 0);
}

// A removal that the desktop's notification service holds up is refused once the bound has
// passed, so the notch is not frozen; what the worker does after that answer deletes nothing.
TEST_F(Dismissal, ARemovalStillUnderWayAtTheBoundIsRefusedAndTakesNothingAfterwards) {
  centre->hold();
  auto start = std::chrono::steady_clock::now();
  const Status dismissed = dismiss_system_notices({"win-42"}, centre, std::chrono::milliseconds(50));
  const Status cleared = clear_system_notices(centre, std::chrono::milliseconds(50));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  for (const Status& refused : {dismissed, cleared}) {
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kNoticeRemovalTimedOut);
  }
  centre->release();
  EXPECT_TRUE(testing::wait_until([] { return !thread_running("notice-dismiss") && !thread_running("notice-clear"); }));
  EXPECT_EQ(centre->removed, (std::vector<std::uint32_t>{42}));  // the centre was still asked
  EXPECT_EQ(centre->clears, 1);
  EXPECT_EQ(rows(), 6);
}

// A FIFO beside the live database (its journal, log or shared memory): the removal is refused at
// once, naming it, instead of waiting on it; every row stays.
TEST_F(Dismissal, AFifoBesideTheDatabaseIsRefusedWithoutWaiting) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    SCOPED_TRACE(suffix);
    const fs::path fifo = fs::path(db_path()) += suffix;
    ASSERT_TRUE(testing::make_fifo(fifo));
    Status dismissed, cleared;
    EXPECT_TRUE(testing::ends_without_waiting({fifo}, [&] {
      dismissed = delete_notice_rows(db_path(), {"win-42"});
      cleared = delete_toast_rows(db_path());
    })) << "the removal waited on the FIFO";
    for (const Status& refused : {dismissed, cleared}) {
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error(), "wpndatabase.db" + std::string(suffix) + " is not an ordinary file");
    }
    fs::remove(fifo);
    EXPECT_EQ(rows(), 6);
  }
}

}  // namespace
}  // namespace quorvel

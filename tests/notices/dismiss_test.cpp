#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "fixture_db.hpp"
#include "notices/dismiss.hpp"
#include "platform/notices.hpp"
#include "support/full_disk.hpp"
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

// Rows that could not be deleted are still listed: the removal says so instead of answering as
// if they were gone.
TEST_F(Dismissal, RowsThatCouldNotBeDeletedAreReported) {
  const std::chrono::seconds patient{20};  // longer than the 1.5 s busy wait, also on a loaded machine
  struct Case {
    const char* name;
    std::function<Status()> remove;
    bool full_disk;  // else another connection holds the file
    std::string reason;
  } cases[] = {
      {"dismiss on a full disk", [&] { return dismiss_system_notices({"win-42"}, centre, patient); }, true, "disk I/O error"},
      {"clear on a full disk", [&] { return clear_system_notices(centre, patient); }, true, "disk I/O error"},
      {"clear while another process holds the file", [&] { return clear_system_notices(centre, patient); }, false,
       "database is locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite3* holder = nullptr;
    if (!c.full_disk) {
      sqlite3_open(db_path().c_str(), &holder);
      ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    Status removed;
    {
      std::optional<testing::ScopedFileSizeLimit> full;
      if (c.full_disk) full.emplace(0);
      removed = c.remove();
    }
    sqlite3_close_v2(holder);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), c.reason);
    EXPECT_EQ(rows(), 6);
  }
  EXPECT_TRUE(dismiss_system_notices({"win-42"}, centre, patient));
  EXPECT_EQ(rows("Id IN (42, 100)"), 0);
}

// A notification service that hangs must not freeze the notch: the command returns after its
// bound and the worker finishes later on its own.
TEST_F(Dismissal, AHangingCentreIsWaitedForOnlyUpToTheBound) {
  centre->hold();
  auto start = std::chrono::steady_clock::now();
  dismiss_system_notices({"win-42"}, centre, std::chrono::milliseconds(50));
  clear_system_notices(centre, std::chrono::milliseconds(50));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(rows(), 6);  // the database step comes after the centre
  centre->release();
  for (int i = 0; i < 500 && rows() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(rows(), 1);
}

}  // namespace
}  // namespace quorvel

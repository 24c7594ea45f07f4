#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>

#include "fixture_db.hpp"
#include "notices/reader.hpp"
#include "platform/notices.hpp"
#include "support/fifo.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using testing::FixtureDb;
using testing::Row;
using testing::ticks;
using testing::toast_xml;

class NoticesReader : public ::testing::Test {
 protected:
  fs::path source() const { return root.path() / "live"; }
  fs::path work() const { return root.path() / "work"; }
  fs::path db_path() const { return source() / "wpndatabase.db"; }
  void SetUp() override { fs::create_directories(source()); }
  testing::TempDir root;
};

TEST_F(NoticesReader, TwentyNewestToastsNewestFirstWithoutRefill) {
  {
    FixtureDb db(db_path());
    db.handler(1, "Maker.Notes_1a2b3c4d5e6f7!App");
    for (int i = 1; i <= 25; ++i) {
      Row r;
      r.id = static_cast<long long>(i);
      r.handler = 1;
      r.arrival = ticks(1000LL * i);
      r.payload = toast_xml("<text>note " + std::to_string(i) + "</text>");
      if (i == 24) r.payload = toast_xml("<text> </text>");  // no text: dropped, not replaced
      if (i == 23) r.type = "tile";                           // not a toast
      if (i == 22) r.type = "TOAST";
      db.add(r);
    }
  }
  auto notices = read_windows_notices(source(), work());
  // Toasts 25..22 and 21..4 are the 20 newest toast rows (23 is a tile); 24 has no text.
  ASSERT_EQ(notices.size(), 19u);
  EXPECT_EQ(notices.front().id, "win-25");
  EXPECT_EQ(notices[1].id, "win-22");
  EXPECT_EQ(notices.back().id, "win-5");
  EXPECT_EQ(notices.front().app, "Notes");
  EXPECT_EQ(notices.front().body, "note 25");
  EXPECT_EQ(notices.front().at, 25000);
  EXPECT_EQ(dump_compact(to_json(notices.front())),
            R"({"id":"win-25","app":"Notes","body":"note 25","at":25000})");
}

TEST_F(NoticesReader, ColumnTypesFallBackToTheirDefaults) {
  {
    FixtureDb db(db_path());
    Row text_id{.id = std::string("abc"), .payload = toast_xml("<text>text id</text>"), .arrival = ticks(5)};
    Row null_id{.payload = toast_xml("<text>null id</text>"), .arrival = ticks(4)};
    Row text_payload{.id = 7LL, .payload = toast_xml("<text>stored as text</text>"), .payload_as_text = true,
                     .arrival = ticks(3)};
    Row negative_time{.id = 8LL, .payload = toast_xml("<text>old</text>"), .arrival = -1};
    db.add(text_id);
    db.add(null_id);
    db.add(text_payload);
    db.add(negative_time);
    db.exec("INSERT INTO Notification (Id, Type, Payload, ArrivalTime) VALUES (9, 'toast', X'" +
            std::string("3C746578743E7265616C3C2F746578743E") + "', 'not a number')");
  }
  auto notices = read_windows_notices(source(), work());
  ASSERT_EQ(notices.size(), 4u);
  // 'not a number' sorts above integers in SQLite's ordering; its time reads as 0.
  EXPECT_EQ(notices[0].id, "win-9");
  EXPECT_EQ(notices[0].at, 0);
  EXPECT_EQ(notices[1].id, "win-abc");
  EXPECT_EQ(notices[1].app, "Windows");
  EXPECT_EQ(notices[2].id, "win-0");
  EXPECT_EQ(notices[3].id, "win-8");
  EXPECT_EQ(notices[3].at, 0);
}

TEST_F(NoticesReader, MissingSourcesGiveAnEmptyList) {
  EXPECT_TRUE(read_windows_notices(std::nullopt, work()).empty());
  EXPECT_TRUE(read_windows_notices(source(), work()).empty());  // no database file
  std::ofstream(db_path()) << "not a database";
  EXPECT_TRUE(read_windows_notices(source(), work()).empty());
}

TEST_F(NoticesReader, WindowsLocationComesFromLocalAppData) {
  {
    testing::ScopedEnv unset("LOCALAPPDATA", nullptr);
    EXPECT_FALSE(notification_db_folder(nullptr));
  }
  testing::ScopedEnv set("LOCALAPPDATA", "/x/Local");
  EXPECT_EQ(notification_db_folder(nullptr), fs::path("/x/Local/Microsoft/Windows/Notifications"));
}

// Changes still in the write-ahead log are read; a log left by an earlier read is not replayed.
TEST_F(NoticesReader, WorkingCopyIsFreshAndIncludesTheLog) {
  FixtureDb db(db_path());
  db.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
  db.add(Row{.id = 1LL, .payload = toast_xml("<text>in log</text>"), .arrival = ticks(1)});
  ASSERT_TRUE(fs::exists(source() / "wpndatabase.db-wal"));
  auto first = read_windows_notices(source(), work());
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].body, "in log");
  EXPECT_EQ((fs::status(work()).permissions() & fs::perms::all), fs::perms::owner_all);

  db.exec("PRAGMA wal_checkpoint(TRUNCATE); DELETE FROM Notification;");
  db.exec("PRAGMA wal_checkpoint(TRUNCATE);");
  fs::remove(source() / "wpndatabase.db-wal");
  fs::remove(source() / "wpndatabase.db-shm");
  EXPECT_TRUE(read_windows_notices(source(), work()).empty());
}

TEST_F(NoticesReader, ALinkPlantedInTheWorkingFolderIsNotWrittenThrough) {
  {
    FixtureDb db(db_path());
    db.add(Row{.id = 1LL, .payload = toast_xml("<text>x</text>"), .arrival = ticks(1)});
  }
  fs::create_directories(work());
  auto victim = root.path() / "victim";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, work() / "wpndatabase.db");
  EXPECT_EQ(read_windows_notices(source(), work()).size(), 1u);
  std::ifstream in(victim);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "keep");
}

// A poll of an unchanged database answers the last list without touching the working copy; any
// write to the live files (a new toast, a dismissal) is read again.
TEST_F(NoticesReader, APollOfAnUnchangedDatabaseReadsNothingAgain) {
  const auto toast = [](long long id) {
    Row r;
    r.id = id;
    r.arrival = ticks(1000 * id);
    r.payload = toast_xml("<text>note " + std::to_string(id) + "</text>");
    return r;
  };
  auto db = std::make_unique<FixtureDb>(db_path());
  db->add(toast(1));
  NoticeReader reader;
  // Just written: read every time, as a write in the same clock tick would not show in the times.
  for (int i = 0; i < 2; ++i) {
    fs::remove(work() / "wpndatabase.db");
    ASSERT_EQ(reader.read(source(), work(), NoticeFormat::kWindows).size(), 1u);
    ASSERT_TRUE(fs::exists(work() / "wpndatabase.db"));
  }
  // Settled (written a while ago, as the times now say).
  const auto settle = [&] { fs::last_write_time(db_path(), fs::last_write_time(db_path()) - std::chrono::minutes(1)); };
  settle();
  ASSERT_EQ(reader.read(source(), work(), NoticeFormat::kWindows).size(), 1u);

  fs::remove(work() / "wpndatabase.db");
  EXPECT_EQ(reader.read(source(), work(), NoticeFormat::kWindows).size(), 1u);
  EXPECT_FALSE(fs::exists(work() / "wpndatabase.db")) << "copied although nothing changed";

  db->add(toast(2));
  auto notices = reader.read(source(), work(), NoticeFormat::kWindows);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices.front().id, "win-2");
  db->exec("DELETE FROM Notification WHERE Id = 2");
  EXPECT_EQ(reader.read(source(), work(), NoticeFormat::kWindows).size(), 1u);
  // Another format is another read.
  settle();
  (void)reader.read(source(), work(), NoticeFormat::kWindows);
  fs::remove(work() / "wpndatabase.db");
  (void)reader.read(source(), work(), NoticeFormat::kRecorded);
  EXPECT_TRUE(fs::exists(work() / "wpndatabase.db"));
  // The database gone: nothing.
  db.reset();
  fs::remove(db_path());
  EXPECT_TRUE(reader.read(source(), work(), NoticeFormat::kRecorded).empty());
}

// Rows that share one arrival time are listed by their ids, newest first.
TEST_F(NoticesReader, RowsOfOneArrivalTimeAreListedByIdNewestFirst) {
  {
    FixtureDb db(db_path());
    for (long long id : {4, 2, 9, 7}) db.add(Row{.id = id, .payload = toast_xml("<text>t</text>"), .arrival = ticks(5000)});
    db.add(Row{.id = 1LL, .payload = toast_xml("<text>t</text>"), .arrival = ticks(6000)});
  }
  std::vector<std::string> ids;
  for (const auto& n : read_windows_notices(source(), work())) ids.push_back(n.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"win-1", "win-9", "win-7", "win-4", "win-2"}));
}

// A FIFO where the database or one of its files should be: the read neither waits for a writer
// nor copies it, and lists what the ordinary files hold.
TEST_F(NoticesReader, AFifoAmongTheFilesIsNeitherWaitedOnNorCopied) {
  struct Case {
    const char* name;
    bool listed;  // the toast is still listed
  };
  for (const Case c : {Case{"wpndatabase.db", false}, Case{"wpndatabase.db-wal", true}, Case{"wpndatabase.db-shm", true},
                       Case{"wpndatabase.db-journal", true}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path live = dir.path() / "live";
    fs::create_directories(live);
    if (c.listed) {
      FixtureDb db(live / "wpndatabase.db");
      db.add(Row{.id = 1LL, .payload = toast_xml("<text>kept</text>"), .arrival = ticks(1)});
    }
    ASSERT_TRUE(testing::make_fifo(live / c.name));
    std::vector<SystemNotice> listed;
    EXPECT_TRUE(testing::ends_without_waiting({live / c.name}, [&] {
      listed = read_windows_notices(live, dir.path() / "work");
    })) << "the read waited on the FIFO";
    EXPECT_EQ(listed.size(), c.listed ? 1u : 0u);
  }
}

}  // namespace
}  // namespace quorvel

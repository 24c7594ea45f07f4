#include <gtest/gtest.h>
#include <sqlite3.h>

#include "notices/dismiss.hpp"
#include "notices/reader.hpp"
#include "notices/store.hpp"
#include "notices/toast.hpp"
#include "support/fifo.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

class NoticeStoreTest : public ::testing::Test {
 protected:
  fs::path folder() const { return dir.path() / "notices"; }
  fs::path db_path() const { return folder() / kNotificationDbName; }
  std::unique_ptr<NoticeStore> open() {
    auto store = NoticeStore::open(db_path());
    EXPECT_TRUE(store) << store.error();
    return store ? std::move(*store) : nullptr;
  }
  std::vector<SystemNotice> notices() {
    return read_windows_notices(folder(), dir.path() / "work", NoticeFormat::kRecorded);
  }
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const auto& n : notices()) ids.push_back(n.id);
    return ids;
  }
  testing::TempDir dir;
};

TEST_F(NoticeStoreTest, RecordedNotificationsReadBackThroughTheReader) {
  {
    auto store = open();
    ASSERT_TRUE(store);
    ASSERT_EQ(store->record(std::nullopt, "Mozilla Thunderbird 128.0", "New mail", "From <b>Ann</b> &amp; co",
                            1700000000000),
              1);
    ASSERT_EQ(store->record(std::nullopt, "", "Only a summary", "", 1700000001000), 2);
  }
  EXPECT_EQ((fs::status(folder()).permissions() & fs::perms::all), fs::perms::owner_all);
  EXPECT_EQ((fs::status(db_path()).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
  const auto listed = notices();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].id, "win-2");
  EXPECT_EQ(listed[0].app, "Unknown");  // nothing could be learnt about the sender
  EXPECT_EQ(listed[0].body, "Only a summary");
  EXPECT_EQ(listed[0].at, 1700000001000);
  // Display names are shown as stored; the Windows id rules would cut this one down to "0".
  EXPECT_EQ(listed[1].app, "Mozilla Thunderbird 128.0");
  EXPECT_EQ(listed[1].body, "New mail \xE2\x80\x94 From Ann & co");
}

// Ids are the database's own: a server that numbers from 1 again, a replacement, a dismissed
// newest row or a new run never make two notifications share one.
TEST_F(NoticeStoreTest, EveryNotificationKeepsAnIdOfItsOwnAcrossRuns) {
  {
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->record(std::nullopt, "Firefox", "one", "", 1000), 1);
    EXPECT_EQ(store->record(std::nullopt, "Firefox", "two", "", 2000), 2);
    EXPECT_EQ(store->record(std::nullopt, "Firefox", "three", "", 3000), 3);
    // The sender replaced its first notification: same row, new text and time.
    EXPECT_EQ(store->record(1, "Firefox", "one, updated", "", 4000), 1);
    EXPECT_EQ(store->toast_ids(), (std::vector<std::int64_t>{1, 3, 2}));
  }
  // The row with the highest id dismissed: its id is not handed out again, in this run or the next.
  delete_notice_rows(db_path(), {"win-3"});
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"win-1", "win-2"}));
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(store->record(std::nullopt, "Slack", "four", "", 5000), 4);
  // Replacing a row that is gone makes a new one.
  EXPECT_EQ(store->record(3, "Firefox", "three, again", "", 6000), 5);
  delete_toast_rows(db_path());
  EXPECT_EQ(store->record(std::nullopt, "Slack", "after a clear", "", 7000), 6);
  const auto listed = notices();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].body, "after a clear");
}

TEST_F(NoticeStoreTest, KeepsOnlyTheNewestRows) {
  auto store = open();
  ASSERT_TRUE(store);
  for (int i = 1; i <= NoticeStore::kKeptRows + 5; ++i) ASSERT_TRUE(store->record(std::nullopt, "app", "s", "", i));
  const auto ids = store->toast_ids();
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(NoticeStore::kKeptRows));
  EXPECT_EQ(ids.front(), NoticeStore::kKeptRows + 5);
  EXPECT_EQ(ids.back(), 6);
}

// A burst brings many notifications in one millisecond; the list is ordered by arrival time alone.
TEST_F(NoticeStoreTest, NotificationsOfOneMillisecondAreListedAndKeptInTheOrderWritten) {
  auto store = open();
  ASSERT_TRUE(store);
  for (const char* summary : {"a", "b", "c"}) ASSERT_TRUE(store->record(std::nullopt, "app", summary, "", 5000));
  ASSERT_TRUE(store->record(std::nullopt, "app", "earlier", "", 4999));  // a clock set back stays earlier
  ASSERT_EQ(store->record(1, "app", "a, replaced", "", 5000), 1);
  std::vector<std::string> listed;
  for (const auto& n : notices()) listed.push_back(n.body + "@" + std::to_string(n.at));
  EXPECT_EQ(listed, (std::vector<std::string>{"a, replaced@5000", "c@5000", "b@5000", "earlier@4999"}));

  for (int i = 0; i < NoticeStore::kKeptRows + 5; ++i) ASSERT_TRUE(store->record(std::nullopt, "app", "s", "", 6000));
  const auto ids = store->toast_ids();
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(NoticeStore::kKeptRows));
  EXPECT_EQ(ids.front(), NoticeStore::kKeptRows + 9) << "the newest is kept and listed first";
  EXPECT_EQ(ids.back(), 10);
}

// A backlog written at once gives the rows the same notifications written one by one would: ids in
// order, a burst's millisecond kept in order, a replacement in place, only the newest rows kept.
TEST_F(NoticeStoreTest, ABacklogWrittenAtOnceStoresWhatWritingItOneByOneWould) {
  auto store = open();
  ASSERT_TRUE(store);
  ASSERT_EQ(store->record(std::nullopt, "app", "old", "", 4000), 1);
  std::vector<std::string> summaries;
  for (int i = 0; i < NoticeStore::kKeptRows; ++i) summaries.push_back("n" + std::to_string(i));
  std::vector<NoticeStore::Notice> backlog;
  backlog.push_back({1, "app", "old, replaced", "", 5000});
  for (const std::string& summary : summaries) backlog.push_back({std::nullopt, "app", summary, "", 5000});
  auto rows = store->record_all(backlog);
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), backlog.size());
  EXPECT_EQ(rows->front(), 1);
  for (std::size_t i = 1; i < rows->size(); ++i) EXPECT_EQ((*rows)[i], static_cast<std::int64_t>(i + 1));
  const auto ids = store->toast_ids();
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(NoticeStore::kKeptRows));
  EXPECT_EQ(ids.front(), NoticeStore::kKeptRows + 1) << "the last of the burst is listed first";
  EXPECT_EQ(ids.back(), 2) << "the replaced row, written first in its millisecond, is the one that went";
  const auto listed = notices();
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.front().body, "n199");
  EXPECT_EQ(listed.front().at, 5000);
}

// A write refused part-way through a backlog stores none of it, so the whole backlog can be
// tried again without writing its first notifications twice.
TEST_F(NoticeStoreTest, ABacklogRefusedPartWayStoresNothing) {
  auto store = open();
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->record(std::nullopt, "app", "before", "", 1000));
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON Notification "
                           "WHEN instr(CAST(NEW.Payload AS TEXT), 'refused') > 0 BEGIN SELECT RAISE(ABORT, 'disk says no'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  auto rows = store->record_all({{std::nullopt, "app", "first", "", 2000},
                                 {1, "app", "before, replaced", "", 2001},
                                 {std::nullopt, "app", "refused", "", 2002},
                                 {std::nullopt, "app", "last", "", 2003}});
  ASSERT_FALSE(rows);
  EXPECT_NE(rows.error().find("disk says no"), std::string::npos) << rows.error();
  const auto listed = notices();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].body, "before");
  // The store is usable afterwards, and the next row's id was not taken by the refused ones.
  EXPECT_EQ(store->record(std::nullopt, "app", "next", "", 3000), 2);
}

// Rows written before notifications of one millisecond were spaced apart can share one arrival
// time: the newest ids among them are listed first and kept when older rows must go.
TEST_F(NoticeStoreTest, RowsSharingAnArrivalTimeAreListedAndKeptNewestIdFirst) {
  ASSERT_TRUE(open());  // the tables
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(db_path().c_str(), &db), SQLITE_OK);
    std::string sql = "BEGIN;";
    for (int i = 1; i <= NoticeStore::kKeptRows + 5; ++i)
      sql += "INSERT INTO Notification (Type, Payload, ArrivalTime) VALUES ('toast', CAST('" +
             toast_payload({"n" + std::to_string(i)}) + "' AS BLOB), " + std::to_string(unix_ms_to_filetime(5000)) + ");";
    ASSERT_EQ(sqlite3_exec(db, (sql + "COMMIT;").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  const std::vector<std::string> first = listed_ids();
  ASSERT_EQ(first.size(), 20u);
  EXPECT_EQ(first.front(), "win-205");
  EXPECT_EQ(first.back(), "win-186");

  auto store = open();
  ASSERT_TRUE(store);
  ASSERT_EQ(store->record(std::nullopt, "app", "newest", "", 6000), NoticeStore::kKeptRows + 6);
  const auto ids = store->toast_ids();
  ASSERT_EQ(ids.size(), static_cast<std::size_t>(NoticeStore::kKeptRows));
  EXPECT_EQ(ids[0], NoticeStore::kKeptRows + 6);
  EXPECT_EQ(ids[1], NoticeStore::kKeptRows + 5);
  EXPECT_EQ(ids.back(), 7) << "the oldest ids of the shared time go first";
}

// A FIFO beside the database fails the open at once, naming it; nothing waits on it.
TEST_F(NoticeStoreTest, AFifoBesideTheDatabaseFailsTheOpenWithoutWaiting) {
  ASSERT_TRUE(open());
  const fs::path fifo = fs::path(db_path()) += "-journal";
  ASSERT_TRUE(testing::make_fifo(fifo));
  Result<std::unique_ptr<NoticeStore>> opened = fail("not tried");
  EXPECT_TRUE(testing::ends_without_waiting({fifo}, [&] { opened = NoticeStore::open(db_path()); }));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "cannot open " + db_path().string() + ": wpndatabase.db-journal is not an ordinary file");
}

// A database the first layout wrote: rows keyed by the notification server's id, the summary
// escaped and the body kept as markup (which the reader used to strip).
void write_first_layout(const fs::path& path) {
  fs::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE TABLE NotificationHandler (RecordId INTEGER PRIMARY KEY,"
                         " PrimaryId TEXT NOT NULL UNIQUE);"
                         "CREATE TABLE Notification (Id INTEGER PRIMARY KEY, HandlerId INTEGER, Type TEXT NOT NULL,"
                         " Payload BLOB, ArrivalTime INTEGER);"
                         "INSERT INTO NotificationHandler VALUES (1, 'Firefox'), (2, 'Evolution');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  struct OldRow {
    int id, handler;
    std::string texts;
    long long unix_ms;
  };
  const OldRow rows[] = {
      {7, 1, "<text>Download done</text><text>file &amp;amp; <b>more</b>.zip</text>", 1700000000000},
      {1, 2, "<text>Ann &lt;ann@example.com&gt;</text><text>Lunch?</text>", 1700000001000},
      {2, 2, "<text>a &lt; b</text>", 1700000002000},
  };
  for (const OldRow& row : rows) {
    const std::string payload =
        "<toast><visual><binding template=\"ToastGeneric\">" + row.texts + "</binding></visual></toast>";
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Notification VALUES (?1, ?2, 'toast', ?3, ?4)", -1, &insert, nullptr);
    sqlite3_bind_int(insert, 1, row.id);
    sqlite3_bind_int(insert, 2, row.handler);
    sqlite3_bind_blob(insert, 3, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 4, (row.unix_ms + 11644473600000LL) * 10000);
    EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_finalize(insert);
  }
  sqlite3_close(db);
}

std::int64_t user_version(const fs::path& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &q, nullptr);
  sqlite3_step(q);
  const std::int64_t version = sqlite3_column_int64(q, 0);
  sqlite3_finalize(q);
  sqlite3_close(db);
  return version;
}

// The rows of the first layout keep their ids and show what they showed before; new rows are
// numbered after them, and a second open changes nothing.
TEST_F(NoticeStoreTest, ADatabaseOfTheFirstLayoutIsMigratedInPlace) {
  write_first_layout(db_path());
  ASSERT_EQ(user_version(db_path()), 0);
  {
    auto store = open();
    ASSERT_TRUE(store);
  }
  EXPECT_EQ(user_version(db_path()), NoticeStore::kLayoutVersion);
  const auto migrated = notices();
  ASSERT_EQ(migrated.size(), 3u);
  EXPECT_EQ(migrated[0].id, "win-2");
  EXPECT_EQ(migrated[0].body, "a < b");
  EXPECT_EQ(migrated[1].id, "win-1");
  EXPECT_EQ(migrated[1].app, "Evolution");
  EXPECT_EQ(migrated[1].body, "Ann \xE2\x80\x94 Lunch?");  // the old reader had already lost the address
  EXPECT_EQ(migrated[1].at, 1700000001000);
  EXPECT_EQ(migrated[2].id, "win-7");
  EXPECT_EQ(migrated[2].body, "Download done \xE2\x80\x94 file &amp; more.zip");

  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(notices().size(), 3u);
  EXPECT_EQ(store->record(std::nullopt, "Slack", "Hi <you>", "", 1700000003000), 8);
  delete_notice_rows(db_path(), {"win-7"});
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"win-8", "win-2", "win-1"}));
  EXPECT_EQ(notices().front().body, "Hi <you>");
}

}  // namespace
}  // namespace quorvel

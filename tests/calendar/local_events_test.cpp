/*
 * Exercises calendar_add and calendar_remove on a fresh folder through CalendarFiles, and compares
 * calendar.json with serialize_local_events. A ManualClock that never moves feeds the ids, so ids
 * must differ even within one millisecond. The tests cover colours, trimming, day checks, damaged
 * files, writes the file system refuses, a held lock and the loader's field checks.
 */
#include "calendar/local_events.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "calendar/file_size_limit.hpp"
#include "calendar/manual_clock.hpp"
#include "common/files.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
using testing::ManualClock;
using testing::TempDir;

struct LocalEventsTest : ::testing::Test {
  TempDir dir;
  CalendarFiles files{[this] { return dir.path(); }};
  ManualClock clock{1'700'000'000'000};
  std::string file() { return read_file(dir.path() / "calendar.json").value_or("<missing>"); }
};

TEST_F(LocalEventsTest, ColoursFollowTheCountOfEvents) {
  std::vector<std::string> colours;
  for (int i = 0; i < 5; ++i) colours.push_back(calendar_add(files, clock, "e", 60, std::nullopt)->color);
  // The colour cycles through four values by the number of events stored before the add, so the
  // fifth add wraps to blue. After two removals three events remain, and the next add gets the
  // fourth colour, purple.
  EXPECT_EQ(colours, (std::vector<std::string>{"blue", "orange", "yellow", "purple", "blue"}));
  calendar_remove(files, files.local_events.load().at(0).id);
  calendar_remove(files, files.local_events.load().at(0).id);
  EXPECT_EQ(calendar_add(files, clock, "e", 60, std::nullopt)->color, "purple");  // three left
}

TEST_F(LocalEventsTest, FirstAddCreatesTheFileWithThatEvent) {
  auto e = calendar_add(files, clock, "  Lunch \xE2\x80\x83", 1500, std::string(" 2024-01-05 ")).value();
  EXPECT_GE(std::stoll(e.id), 1'700'000'000'000);  // the clock's reading, or just past an id already given
  // Surrounding spaces, including the trailing three-byte character, are trimmed from both title
  // and day. The 1500 minutes are stored as 1439, one minute short of a day.
  EXPECT_EQ(e, (CalendarEvent{e.id, "Lunch", 1439, "blue", "2024-01-05"}));
  EXPECT_EQ(file(), serialize_local_events({e}));
  EXPECT_EQ(calendar_add(files, clock, "   ", 0, std::string("2024-1-5"))->title, "");
  EXPECT_EQ(files.local_events.load().back().day, "2024-01-05");  // stored in its one form
}

TEST_F(LocalEventsTest, EventsMadeInTheSameMillisecondGetDifferentIds) {
  auto a = calendar_add(files, clock, "a", 1, std::nullopt).value();
  auto b = calendar_add(files, clock, "b", 1, std::nullopt).value();
  EXPECT_NE(a.id, b.id);
  calendar_remove(files, a.id);
  ASSERT_EQ(files.local_events.load().size(), 1u);
  EXPECT_EQ(files.local_events.load()[0].id, b.id);
}

TEST_F(LocalEventsTest, RemovingAnUnknownIdStillRewritesTheFile) {
  write_file_atomic(dir.path() / "calendar.json", serialize_local_events({{"1", "x", 5, "blue", ""}}) + "\n");
  calendar_remove(files, "nope");
  // The trailing newline written above is gone: a removal that matches nothing still rewrites the
  // file in the serializer's exact form.
  EXPECT_EQ(file(), serialize_local_events({{"1", "x", 5, "blue", ""}}));
}

TEST_F(LocalEventsTest, InvalidFileReadsAsEmptyAndIsKeptAside) {
  // The damaged file reads as an empty list. The add moves it aside under a
  // calendar.json.unreadable- name and writes a file that holds only the new event.
  write_file_atomic(dir.path() / "calendar.json", "{not json");
  auto e = calendar_add(files, clock, "new", 10, std::nullopt).value();
  EXPECT_EQ(file(), serialize_local_events({e}));
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    aside += entry.path().filename().string().starts_with("calendar.json.unreadable-");
  EXPECT_EQ(aside, 1);
}

TEST_F(LocalEventsTest, ADayThatIsNotARealDateIsRefused) {
  const char* refused[] = {"garbage",    "2025-02-30", "2025-13-01",  "2025-02-28x", "25-2",
                           "2025/02/28", "-2025-01-01", "0000-01-01", "0-1-1"};
  for (const char* day : refused) {
    auto added = calendar_add(files, clock, "x", 60, std::string(day));
    ASSERT_FALSE(added) << day;
    EXPECT_EQ(added.error(), "The day must be a real date written as year-month-day, such as 2025-03-14.");
  }
  // Every refused add returns before writing, so no file exists yet.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "calendar.json"));
  const std::pair<const char*, const char*> accepted[] = {
      {"2024-02-29", "2024-02-29"}, {" 2025-03-14 ", "2025-03-14"}, {"2024-1-1", "2024-01-01"},
      {"0001-01-01", "0001-01-01"}, {"", ""},                       {"   ", ""},
  };
  for (const auto& [day, stored] : accepted) {
    auto added = calendar_add(files, clock, "x", 60, std::string(day));
    ASSERT_TRUE(added) << day;
    EXPECT_EQ(added->day, stored);
    EXPECT_EQ(files.local_events.load().back().day, stored);
  }
  const std::string long_title(100'000, 'x');  // titles are kept whole
  EXPECT_EQ(calendar_add(files, clock, long_title, 60, std::nullopt)->title, long_title);
}

TEST_F(LocalEventsTest, AFailedWriteIsRefusedAndChangesNothing) {
  auto kept = calendar_add(files, clock, "kept", 60, std::nullopt).value();
  const std::string before = file();
  {
    // Writes past one byte now fail, so both saves are refused. The limit is lifted when the block
    // ends.
    testing::FileSizeLimit limit(1);
    auto added = calendar_add(files, clock, "lost", 60, std::nullopt);
    ASSERT_FALSE(added);
    EXPECT_TRUE(added.error().starts_with("The calendar could not be saved (")) << added.error();
    auto removed = calendar_remove(files, kept.id);
    ASSERT_FALSE(removed);
  }
  // Both the loaded list and the bytes on disk still match the state from before the limit.
  EXPECT_EQ(files.local_events.load(), (LocalEventList{kept}));
  EXPECT_EQ(file(), before);
  // The next colour still follows what was really stored.
  EXPECT_EQ(calendar_add(files, clock, "next", 60, std::nullopt)->color, "orange");
}

TEST(LocalEventsLock, AProcessFrozenWhileHoldingTheLockDelaysButDoesNotHang) {
  TempDir dir;
  ManualClock clock{1'700'000'000'000};
  // The 50 ms argument bounds the wait for the lock, so the refused add below comes back quickly.
  CalendarFiles files([&] { return dir.path(); }, std::chrono::milliseconds(50));
  auto kept = calendar_add(files, clock, "kept", 60, std::nullopt).value();
  // Another process took the lock and stopped.
  const int other = ::open((dir.path() / "calendar.json.lock").c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  auto added = calendar_add(files, clock, "new", 60, std::nullopt);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "The calendar could not be saved (another process keeps calendar.json locked).");
  EXPECT_EQ(files.local_events.load(), (LocalEventList{kept}));  // reading still works
  ::close(other);
  EXPECT_TRUE(calendar_add(files, clock, "new", 60, std::nullopt));
}

TEST(LocalEventsFile, LoaderTable) {
  struct Row {
    const char* text;
    bool ok;
  };
  // Loading checks that every field is present and has the right type, but checks no ranges.
  // Minutes above a day load, while a missing day, negative minutes, one past the 32-bit unsigned
  // range or a numeric id each fail the whole parse.
  const Row rows[] = {
      {R"([{"id":"1","title":"t","minutes":5,"color":"blue","day":""}])", true},
      {R"([{"id":"1","title":"t","minutes":5000,"color":"blue","day":""}])", true},  // not checked on load
      {R"([{"id":"1","title":"t","minutes":5,"color":"blue"}])", false},
      {R"([{"id":"1","title":"t","minutes":-5,"color":"blue","day":""}])", false},
      {R"([{"id":"1","title":"t","minutes":4294967296,"color":"blue","day":""}])", false},
      {R"([{"id":1,"title":"t","minutes":5,"color":"blue","day":""}])", false},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_local_events(r.text).has_value(), r.ok) << r.text;
}

}  // namespace
}  // namespace quorvel

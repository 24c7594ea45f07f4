#include "calendar/local_events.hpp"

#include <gtest/gtest.h>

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
  for (int i = 0; i < 5; ++i) colours.push_back(calendar_add(files, clock, "e", 60, std::nullopt).color);
  EXPECT_EQ(colours, (std::vector<std::string>{"blue", "orange", "yellow", "purple", "blue"}));
  calendar_remove(files, files.local_events.load().at(0).id);
  calendar_remove(files, files.local_events.load().at(0).id);
  EXPECT_EQ(calendar_add(files, clock, "e", 60, std::nullopt).color, "purple");  // three left
}

TEST_F(LocalEventsTest, FirstAddCreatesTheFileWithThatEvent) {
  auto e = calendar_add(files, clock, "  Lunch \xE2\x80\x83", 1500, std::string(" 2024-01-05 "));
  EXPECT_GE(std::stoll(e.id), 1'700'000'000'000);  // the clock's reading, or just past an id already given
  EXPECT_EQ(e, (CalendarEvent{e.id, "Lunch", 1439, "blue", "2024-01-05"}));
  EXPECT_EQ(file(), serialize_local_events({e}));
  EXPECT_EQ(calendar_add(files, clock, "   ", 0, std::string("someday")).title, "");
  EXPECT_EQ(files.local_events.load().back().day, "someday");
}

TEST_F(LocalEventsTest, EventsMadeInTheSameMillisecondGetDifferentIds) {
  auto a = calendar_add(files, clock, "a", 1, std::nullopt);
  auto b = calendar_add(files, clock, "b", 1, std::nullopt);
  EXPECT_NE(a.id, b.id);
  calendar_remove(files, a.id);
  ASSERT_EQ(files.local_events.load().size(), 1u);
  EXPECT_EQ(files.local_events.load()[0].id, b.id);
}

TEST_F(LocalEventsTest, RemovingAnUnknownIdStillRewritesTheFile) {
  write_file_atomic(dir.path() / "calendar.json", serialize_local_events({{"1", "x", 5, "blue", ""}}) + "\n");
  calendar_remove(files, "nope");
  EXPECT_EQ(file(), serialize_local_events({{"1", "x", 5, "blue", ""}}));
}

TEST_F(LocalEventsTest, InvalidFileReadsAsEmptyAndIsKeptAside) {
  write_file_atomic(dir.path() / "calendar.json", "{not json");
  auto e = calendar_add(files, clock, "new", 10, std::nullopt);
  EXPECT_EQ(file(), serialize_local_events({e}));
  int aside = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    aside += entry.path().filename().string().starts_with("calendar.json.unreadable-");
  EXPECT_EQ(aside, 1);
}

TEST(LocalEventsFile, LoaderTable) {
  struct Row {
    const char* text;
    bool ok;
  };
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

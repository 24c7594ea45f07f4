/*
 * Tests link normalising, feed naming and the add, remove and toggle operations on calendar
 * subscriptions, each run against its own temporary data folder. AddSourceTest roots CalendarFiles
 * in a TempDir, fixes a manual clock at 1'700'000'000'000 ms and uses a downloader that records
 * every URL it is asked for and answers with kFeed. Tests can therefore check what was fetched as
 * well as what landed in calendars.json and calendar-cache.json. A FileSizeLimit scope caps the
 * size of written files so that saves fail on purpose. The tests then check that neither the
 * loaded lists nor the file bytes moved. The parallel test holds every add inside its download
 * with a latch.
 */
#include "calendar/subscriptions.hpp"

#include <atomic>
#include <latch>
#include <thread>

#include <gtest/gtest.h>

#include "calendar/file_size_limit.hpp"
#include "calendar/manual_clock.hpp"
#include "common/files.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
using testing::ManualClock;
using testing::TempDir;

// CRLF line endings and a name padded with spaces, so reading back "Team" shows the trim; its
// single event is the count of 1 the add tests expect.
const char* kFeed =
    "BEGIN:VCALENDAR\r\nX-WR-CALNAME:  Team \r\nBEGIN:VEVENT\r\nUID:1\r\nDTSTART:20231114T230000Z\r\n"
    "END:VEVENT\r\nEND:VCALENDAR\r\n";

TEST(CalendarLink, NormalisingTable) {
  struct Row {
    const char* in;
    const char* out;  // or the refusal
    bool ok;
  };
  const Row rows[] = {
      {"  WEBCAL://cal.example/Feed.ics ", "https://cal.example/Feed.ics", true},
      {"HTTPS://cal.example/a", "HTTPS://cal.example/a", true},
      {"\xE2\x80\x83https://cal.example/a\xC2\xA0", "https://cal.example/a", true},
      {"http://cal.example/a", "Paste the calendar's https:// or webcal:// link.", false},
      {"", "Paste the calendar's https:// or webcal:// link.", false},
      {"https://", "That doesn't look like a calendar link.", false},
      {"https:///feed", "That doesn't look like a calendar link.", false},
      {"https://cal.example/my feed.ics", "That doesn't look like a calendar link.", false},
      {"https://cal.example/a\xE2\x80\xA8" "b", "That doesn't look like a calendar link.", false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.in);
    auto link = normalize_calendar_link(r.in);
    // Checked first and fatal, so the next line calls error() only on a refusal.
    ASSERT_EQ(link.has_value(), r.ok);
    // One column holds both outcomes: the link on success, the refusal sentence otherwise.
    EXPECT_EQ(link ? *link : link.error(), r.out);
  }
}

// Only the first X-WR-CALNAME line counts, so a blank first one gives "" even when a later line
// has a value. A lowercase name, or one followed by parameters instead of a colon, is not matched.
// The value is trimmed, including the trailing CR, but its backslash escapes are kept as written.
TEST(CalendarLink, NameFromTheFeed) {
  EXPECT_EQ(calendar_name_from_feed(kFeed), "Team");
  EXPECT_EQ(calendar_name_from_feed("X-WR-CALNAME:   \nX-WR-CALNAME:Later\n"), "");
  EXPECT_EQ(calendar_name_from_feed("x-wr-calname:lower\nX-WR-CALNAME;LANGUAGE=en:Param\n"), "");
  EXPECT_EQ(calendar_name_from_feed("X-WR-CALNAME:A\\, B\r\n"), "A\\, B");
}

struct AddSourceTest : ::testing::Test {
  TempDir dir;
  CalendarFiles files{[this] { return dir.path(); }};
  ManualClock clock{1'700'000'000'000};  // 2023-11-14 22:13 UTC
  std::vector<std::string> fetched;
  // Every URL gets the same one-event feed; fetched lets tests count downloads and check the
  // rewritten link.
  FeedDownloader download = [this](const std::string& url) -> Result<std::string> {
    fetched.push_back(url);
    return std::string(kFeed);
  };
};

// With no name given, the name comes from the feed. The host comes from the link, and the colour
// is stored exactly as passed, spaces included. The new entry goes after the existing disabled
// one, is enabled, and its cache entry is appended last.
TEST_F(AddSourceTest, AddsAtTheEndWithItsOccurrences) {
  files.sources.save({{"cal-old", "Old", "https://old/", "blue", false}});
  auto added = calendar_add_source(files, download, clock, "", "webcal://cal.example/x.ics", "  green ");
  ASSERT_TRUE(added) << added.error();
  EXPECT_EQ(fetched, std::vector<std::string>{"https://cal.example/x.ics"});
  EXPECT_EQ(added->name, "Team");
  EXPECT_EQ(added->host, "cal.example");
  EXPECT_EQ(added->color, "  green ");
  ASSERT_TRUE(added->id.starts_with("cal-"));
  // The digits after "cal-" are at least the clock's reading, 1'700'000'000'000 ms here.
  EXPECT_GE(std::stoll(added->id.substr(4)), 1'700'000'000'000);
  EXPECT_EQ(added->last_sync, 1'700'000'000'000);
  EXPECT_EQ(added->count, 1u);
  // Read back from the file itself, not the in-memory list, to show the add was saved.
  auto on_disk = parse_calendar_sources(read_file(dir.path() / "calendars.json").value());
  ASSERT_EQ(on_disk->size(), 2u);
  EXPECT_EQ(on_disk->back().url, "https://cal.example/x.ics");
  EXPECT_TRUE(on_disk->back().enabled);
  EXPECT_EQ(files.cache.load().back().source_id, added->id);
  EXPECT_EQ(files.cache.load().back().occurrences.size(), 1u);
}

TEST_F(AddSourceTest, DuplicatesNamesColoursAndIds) {
  ASSERT_TRUE(calendar_add_source(files, download, clock, " Mine ", "https://cal.example/x.ics", " "));
  auto again = calendar_add_source(files, download, clock, "", "webcal://cal.example/x.ics", "");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "That calendar is already added.");
  EXPECT_EQ(fetched.size(), 1u);  // refused before downloading
  auto other_case = calendar_add_source(files, download, clock, "", "https://CAL.example/x.ics", "");
  ASSERT_TRUE(other_case);
  auto list = files.sources.load();
  EXPECT_EQ(list[0].name, "Mine");
  EXPECT_EQ(list[0].color, "blue");
  EXPECT_NE(list[0].id, list[1].id);  // both made in the same millisecond
}

// The first name line is blank, so the name falls back to the host, without the "u:p@" user part.
TEST_F(AddSourceTest, NameFallsBackToTheHost) {
  FeedDownloader blank = [](const std::string&) -> Result<std::string> {
    return std::string("BEGIN:VCALENDAR\nX-WR-CALNAME: \nX-WR-CALNAME:Late\nEND:VCALENDAR\n");
  };
  EXPECT_EQ(calendar_add_source(files, blank, clock, "", "https://u:p@cal.example/x", "")->name, "cal.example");
}

// The downloader's sentence is returned unchanged, and neither file is created.
TEST_F(AddSourceTest, AFailedDownloadWritesNothing) {
  FeedDownloader failing = [](const std::string&) -> Result<std::string> { return fail("The calendar download was cut off."); };
  auto added = calendar_add_source(files, failing, clock, "", "https://cal.example/x", "");
  EXPECT_EQ(added.error(), "The calendar download was cut off.");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "calendars.json"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "calendar-cache.json"));
}

TEST_F(AddSourceTest, ParallelAddsOfOneLinkStoreItOnce) {
  // Every add has passed the first duplicate check before any of them writes.
  constexpr int kAdds = 8;
  // No download returns until all eight adds are inside one, so each has already passed the first
  // duplicate check. One accepted and seven refused then shows a second check at write time.
  std::latch all_downloading(kAdds);
  FeedDownloader slow = [&](const std::string&) -> Result<std::string> {
    all_downloading.arrive_and_wait();
    return std::string(kFeed);
  };
  // Atomic because the threads count concurrently. An add failing with any other sentence lands in
  // neither counter, so the two expectations together also rule that out.
  std::atomic<int> accepted{0}, refused{0};
  std::vector<std::thread> adds;
  for (int i = 0; i < kAdds; ++i)
    adds.emplace_back([&] {
      auto added = calendar_add_source(files, slow, clock, "", "https://cal.example/x.ics", "");
      if (added) ++accepted;
      else if (added.error() == "That calendar is already added.") ++refused;
    });
  for (auto& t : adds) t.join();
  EXPECT_EQ(accepted, 1);
  EXPECT_EQ(refused, kAdds - 1);
  EXPECT_EQ(files.sources.load().size(), 1u);
  EXPECT_EQ(files.cache.load().size(), 1u);
}

// Each row runs one change under a one-byte file size limit so that every save fails. The refusal
// must be the save sentence, and the loaded lists and both files must equal the snapshots taken
// before.
TEST_F(AddSourceTest, FailedWritesAreRefusedAndChangeNothing) {
  auto kept = calendar_add_source(files, download, clock, "", "https://a.example/x", "").value();
  const std::string list_before = read_file(dir.path() / "calendars.json").value();
  const std::string cache_before = read_file(dir.path() / "calendar-cache.json").value();
  // Snapshots of the loaded state as well as the file bytes, so a change applied in memory but not
  // on disk also shows.
  const SourceList sources_before = files.sources.load();
  const OccurrenceCache cache_before_copy = files.cache.load();
  struct Row {
    const char* what;
    std::function<std::string()> run;  // the refusal, or "" when it was accepted
  };
  // Maps any result to "" on success or its error, so operations with different result types fit
  // one column.
  auto sentence = [](const auto& outcome) { return outcome ? std::string() : outcome.error(); };
  const Row rows[] = {
      {"add", [&] { return sentence(calendar_add_source(files, download, clock, "", "https://b.example/x", "")); }},
      {"remove", [&] { return sentence(calendar_remove_source(files, kept.id)); }},
      {"toggle", [&] { return sentence(calendar_toggle_source(files, kept.id, false)); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    std::string refusal;
    {
      testing::FileSizeLimit limit(1);
      refusal = r.run();
    }
    EXPECT_TRUE(refusal.starts_with("The calendar could not be saved (")) << refusal;
    EXPECT_EQ(files.sources.load(), sources_before);
    EXPECT_EQ(files.cache.load(), cache_before_copy);
    EXPECT_EQ(read_file(dir.path() / "calendars.json").value(), list_before);
    EXPECT_EQ(read_file(dir.path() / "calendar-cache.json").value(), cache_before);
  }
}

// The add writes the cache before the list here. With the list write failing, it must take its new
// cache entry back out, leaving only kept's entry.
TEST_F(AddSourceTest, AnAddWhoseListWriteFailsTakesBackItsCacheEntry) {
  // Room for the cache entry but not for the longer list.
  auto kept = calendar_add_source(files, download, clock, "", "https://a.example/x", "").value();
  const std::string cache_before = read_file(dir.path() / "calendar-cache.json").value();
  const std::size_t list_size = read_file(dir.path() / "calendars.json").value().size();
  // The second entry is as long as the first (same id length, same feed).
  const std::size_t two_entries = 2 * cache_before.size() - 1;
  // Guards the setup. With a one-entry list of L bytes, the limit must stay below 2L - 4, so that
  // the longer list cannot fit.
  ASSERT_LT(two_entries, 2 * list_size - 4);
  {
    testing::FileSizeLimit limit(two_entries);
    auto added = calendar_add_source(files, download, clock, "", "https://b.example/x", "");
    ASSERT_FALSE(added);
  }
  EXPECT_EQ(files.sources.load().size(), 1u);
  EXPECT_EQ(read_file(dir.path() / "calendar-cache.json").value(), cache_before);
  EXPECT_EQ(files.cache.load().size(), 1u);
  EXPECT_EQ(files.cache.load()[0].source_id, kept.id);
}

// Toggling keeps the cache entry, while removing drops the subscription and its cache entry.
// Removing an unknown id leaves the file equal to the serialised loaded list.
TEST_F(AddSourceTest, RemoveAndToggle) {
  auto a = calendar_add_source(files, download, clock, "", "https://a.example/x", "");
  auto b = calendar_add_source(files, download, clock, "", "https://b.example/x", "");
  calendar_toggle_source(files, a->id, false);
  EXPECT_FALSE(files.sources.load()[0].enabled);
  EXPECT_EQ(files.cache.load().size(), 2u);  // toggling keeps the cache
  calendar_remove_source(files, a->id);
  ASSERT_EQ(files.sources.load().size(), 1u);
  EXPECT_EQ(files.sources.load()[0].id, b->id);
  ASSERT_EQ(files.cache.load().size(), 1u);
  EXPECT_EQ(files.cache.load()[0].source_id, b->id);
  calendar_remove_source(files, "unknown");
  EXPECT_EQ(read_file(dir.path() / "calendars.json").value(), serialize_calendar_sources(files.sources.load()));
}

}  // namespace
}  // namespace quorvel

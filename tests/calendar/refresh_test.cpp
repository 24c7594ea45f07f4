#include "calendar/refresh.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "calendar/file_size_limit.hpp"
#include "calendar/manual_clock.hpp"
#include "calendar/occurrences.hpp"
#include "calendar/subscriptions.hpp"
#include "common/files.hpp"
#include "fakes/recording_event_sink.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
using testing::ManualClock;
using testing::RecordingEventSink;
using testing::TempDir;

const std::string kFeed =
    "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:1\nDTSTART:20231115T090000Z\nEND:VEVENT\n"
    "BEGIN:VEVENT\nUID:2\nDTSTART:20231116T090000Z\nEND:VEVENT\nEND:VCALENDAR\n";

// Eighteen daily stand-ups around the test clock's day.
std::string larger_feed() {
  std::string larger = "BEGIN:VCALENDAR\n";
  for (int day = 10; day < 28; ++day)
    larger += "BEGIN:VEVENT\nUID:" + std::to_string(day) + "\nSUMMARY:Stand-up\nDTSTART:202311" + std::to_string(day) +
              "T090000Z\nEND:VEVENT\n";
  return larger + "END:VCALENDAR\n";
}

struct RefreshTest : ::testing::Test {
  TempDir dir;
  CalendarFiles files{[this] { return dir.path(); }};
  ManualClock clock{1'700'000'000'000};
  std::map<std::string, Result<std::string>> answers;
  std::function<void(const std::string&)> during_download;
  std::vector<std::string> fetched;
  FeedDownloader download = [this](const std::string& url) -> Result<std::string> {
    fetched.push_back(url);
    if (during_download) during_download(url);
    auto it = answers.find(url);
    return it == answers.end() ? Result<std::string>(fail("Couldn't reach the calendar.")) : it->second;
  };

  void add(const char* id, const char* url, bool enabled = true) {
    (void)files.sources.update([&](SourceList& l) { l.push_back({id, id, url, "blue", enabled}); });
  }
};

TEST_F(RefreshTest, SuccessRecordsCountSyncAndOccurrences) {
  add("a", "https://a/");
  add("off", "https://off/", false);
  answers["https://a/"] = kFeed;
  EXPECT_TRUE(refresh_all_calendar_sources(files, download, clock));
  EXPECT_EQ(fetched, std::vector<std::string>{"https://a/"});
  auto a = files.sources.load()[0];
  EXPECT_EQ(a.count, 2u);
  EXPECT_EQ(a.last_sync, 1'700'000'000'000);
  EXPECT_FALSE(a.error);
  EXPECT_EQ(files.cache.load().at(0).occurrences.size(), 2u);
  // A success always counts as a change, even with the same feed.
  EXPECT_TRUE(refresh_all_calendar_sources(files, download, clock));
}

TEST_F(RefreshTest, FailuresReportAChangeOnlyWhenTheSentenceIsNew) {
  add("a", "https://a/");
  answers["https://a/"] = kFeed;
  ASSERT_TRUE(refresh_all_calendar_sources(files, download, clock));
  answers["https://a/"] = fail("The calendar server answered 500.");
  clock.advance(1000);
  EXPECT_TRUE(refresh_all_calendar_sources(files, download, clock));
  EXPECT_FALSE(refresh_all_calendar_sources(files, download, clock));
  answers["https://a/"] = fail("The calendar server answered 502.");
  EXPECT_TRUE(refresh_all_calendar_sources(files, download, clock));
  auto a = files.sources.load()[0];
  EXPECT_EQ(a.error, "The calendar server answered 502.");
  EXPECT_EQ(a.last_sync, 1'700'000'000'000);  // the last good download stays
  EXPECT_EQ(a.count, 2u);
  EXPECT_EQ(files.cache.load().at(0).occurrences.size(), 2u);
}

// A feed that downloads but cannot be written (the disk is full) is not shown as synced with the
// old count: the subscription says it could not be saved, and keeps its last stored download.
TEST_F(RefreshTest, ADownloadThatCannotBeStoredIsTheSubscriptionsError) {
  add("a", "https://a/");
  answers["https://a/"] = kFeed;
  ASSERT_TRUE(refresh_all_calendar_sources(files, download, clock));
  answers["https://a/"] = larger_feed();
  clock.advance(1000);
  {
    // Room for the subscriptions, not for the new occurrences.
    testing::FileSizeLimit limit(2048);
    EXPECT_TRUE(refresh_all_calendar_sources(files, download, clock));
  }
  auto a = files.sources.load()[0];
  ASSERT_TRUE(a.error);
  EXPECT_TRUE(a.error->starts_with("The calendar could not be saved (")) << *a.error;
  EXPECT_NE(a.error->find("File too large"), std::string::npos) << *a.error;
  EXPECT_EQ(a.last_sync, 1'700'000'000'000);
  EXPECT_EQ(a.count, 2u);
  EXPECT_EQ(files.cache.load().at(0).occurrences.size(), 2u);

  EXPECT_TRUE(refresh_all_calendar_sources(files, download, clock));
  a = files.sources.load()[0];
  EXPECT_FALSE(a.error);
  EXPECT_EQ(a.count, 18u);
}

// Where nothing can be written (the disk is full or read-only), neither the new occurrences nor
// the error fit in the files: the refresh still shows the save sentence as the subscription's
// error, announces it once, and keeps the last stored download as it was.
TEST_F(RefreshTest, ARefreshThatCanWriteNothingShowsTheSaveSentence) {
  add("a", "https://a/");
  answers["https://a/"] = kFeed;
  ASSERT_TRUE(refresh_all_calendar_sources(files, download, clock));
  const std::string list_before = read_file(dir.path() / "calendars.json").value();
  const std::string cache_before = read_file(dir.path() / "calendar-cache.json").value();
  answers["https://a/"] = larger_feed();
  clock.advance(300'000);

  RecordingEventSink events;
  RefreshSchedule schedule(static_cast<std::int64_t>(clock.unix_ms()));
  {
    testing::FileSizeLimit limit(1);
    run_calendar_refresh_tick(schedule, files, download, clock, events);
    EXPECT_EQ(events.payloads("calendar-updated").size(), 1u);
    EXPECT_FALSE(refresh_all_calendar_sources(files, download, clock));  // the same sentence again
  }
  const auto shown = files.list_source_summaries().at(0);
  ASSERT_TRUE(shown.error);
  EXPECT_EQ(*shown.error, "The calendar could not be saved (cannot write " +
                              (dir.path() / "calendar-cache.json").string() + ": File too large).");
  EXPECT_EQ(shown.last_sync, 1'700'000'000'000);
  EXPECT_EQ(shown.count, 2u);
  EXPECT_EQ(read_file(dir.path() / "calendars.json").value(), list_before);
  EXPECT_EQ(read_file(dir.path() / "calendar-cache.json").value(), cache_before);
  EXPECT_EQ(files.cache.load().at(0).occurrences.size(), 2u);

  // Once the disk takes it again, the next pass stores the download and the sentence goes.
  EXPECT_TRUE(refresh_all_calendar_sources(files, download, clock));
  const auto synced = files.list_source_summaries().at(0);
  EXPECT_FALSE(synced.error);
  EXPECT_EQ(synced.count, 18u);
}

// Room for the new occurrences but not for the list that counts them: neither file changes, so
// the calendar never shows a download that its subscription says was not saved.
TEST_F(RefreshTest, NothingIsHalfWritten) {
  (void)files.sources.update([&](SourceList& l) {
    l.push_back({"a", std::string(4000, 'n'), "https://a/", "blue", true});
  });
  answers["https://a/"] = kFeed;
  ASSERT_TRUE(refresh_all_calendar_sources(files, download, clock));
  const std::string list_before = read_file(dir.path() / "calendars.json").value();
  const std::string cache_before = read_file(dir.path() / "calendar-cache.json").value();
  answers["https://a/"] = larger_feed();
  clock.advance(1000);
  {
    testing::FileSizeLimit limit(3000);  // above the new cache, below the list
    ASSERT_LT(serialize_calendar_cache({{"a", expand_calendar_window(larger_feed(), 1'700'000'001'000)}}).size(),
              3000u);
    EXPECT_TRUE(refresh_all_calendar_sources(files, download, clock));
  }
  EXPECT_EQ(read_file(dir.path() / "calendar-cache.json").value(), cache_before);
  EXPECT_EQ(read_file(dir.path() / "calendars.json").value(), list_before);
  const auto shown = files.list_source_summaries().at(0);
  ASSERT_TRUE(shown.error);
  EXPECT_TRUE(shown.error->starts_with("The calendar could not be saved (cannot write ")) << *shown.error;
  EXPECT_EQ(shown.count, 2u);
}

TEST_F(RefreshTest, ChangesMadeDuringADownloadSurvive) {
  add("a", "https://a/");
  add("b", "https://b/");
  answers["https://a/"] = kFeed;
  answers["https://b/"] = kFeed;
  during_download = [&](const std::string& url) {
    if (url == "https://a/") {
      calendar_remove_source(files, "a");         // removed while its feed downloads
      calendar_toggle_source(files, "b", false);  // another one switched off
      (void)files.sources.update([](SourceList& l) { l.push_back({"c", "c", "https://c/", "blue", true}); });
    }
  };
  refresh_all_calendar_sources(files, download, clock);
  auto list = files.sources.load();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "b");
  EXPECT_FALSE(list[0].enabled);          // the toggle stays
  EXPECT_EQ(list[0].count, 2u);           // and b still got its outcome (enabled in the snapshot)
  EXPECT_EQ(list[1].id, "c");             // the add stays
  EXPECT_EQ(files.cache.load().size(), 1u);  // nothing stored for the removed one
  EXPECT_EQ(files.cache.load()[0].source_id, "b");
  EXPECT_EQ(parse_calendar_sources(read_file(dir.path() / "calendars.json").value()), list);
}

TEST(RefreshSchedule, Table) {
  struct Row {
    const char* what;
    std::int64_t started, last_pass, now;
    bool due;
  };
  const Row rows[] = {
      {"first tick", 1'000'000, 0, 1'000'000, true},
      {"20 s later", 1'000'000, 1'000'000, 1'020'000, false},
      {"gap over 90 s (sleep or clock jump)", 1'000'000, 1'000'000, 1'090'001, true},
      {"gap of exactly 90 s", 1'000'000, 1'000'000, 1'090'000, false},
      {"300 s since the last pass", 1'280'000, 1'000'000, 1'300'000, true},
      {"clock moved back", 1'000'000, 1'000'000, 900'000, false},
  };
  for (const auto& r : rows) {
    RefreshSchedule s(r.started);
    if (r.last_pass) s.pass_finished(r.last_pass);
    EXPECT_EQ(s.pass_due(r.now), r.due) << r.what;
  }
}

TEST_F(RefreshTest, TicksRunPassesAndAnnounceChanges) {
  RecordingEventSink events;
  RefreshSchedule schedule(static_cast<std::int64_t>(clock.unix_ms()));
  // No subscriptions: nothing runs and the last pass stays 0.
  run_calendar_refresh_tick(schedule, files, download, clock, events);
  EXPECT_EQ(schedule.last_pass(), 0);
  EXPECT_TRUE(fetched.empty());

  add("a", "https://a/");
  answers["https://a/"] = kFeed;
  clock.advance(20'000);
  run_calendar_refresh_tick(schedule, files, download, clock, events);
  EXPECT_EQ(events.payloads("calendar-updated"), std::vector<std::string>{"null"});
  EXPECT_EQ(schedule.last_pass(), static_cast<std::int64_t>(clock.unix_ms()));

  clock.advance(20'000);
  run_calendar_refresh_tick(schedule, files, download, clock, events);
  EXPECT_EQ(fetched.size(), 1u);

  // Every subscription disabled: a pass runs, downloads nothing, announces nothing.
  calendar_toggle_source(files, "a", false);
  clock.advance(300'000);
  run_calendar_refresh_tick(schedule, files, download, clock, events);
  EXPECT_EQ(fetched.size(), 1u);
  EXPECT_EQ(events.payloads("calendar-updated").size(), 1u);
  EXPECT_EQ(schedule.last_pass(), static_cast<std::int64_t>(clock.unix_ms()));
}

TEST(RefreshThread, AThreadThatCannotStartIsRefusedNotFatal) {
  // In a child that may start no thread at all: the start must say so instead of ending the
  // process, so that start-up can stop with its message.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The limit counts the user's processes and does not bind root: be nobody first.
    if (::getuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(4);
    try {
      const Status started = start_calendar_refresh_thread(nullptr);
      ::_exit(!started && started.error().starts_with("failed to spawn thread: ") ? 0 : 1);
    } catch (...) {
      ::_exit(2);  // never back into the test runner from the child
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quorvel

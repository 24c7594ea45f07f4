#include "calendar/occurrences.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ics/ics_expand.hpp"

namespace quorvel {
namespace {

constexpr std::int64_t kNowMs = 1'704'888'000'000;  // 2024-01-10 12:00 UTC
constexpr std::int64_t kDay = 86'400'000;

std::string feed(const std::string& events) { return "BEGIN:VCALENDAR\r\n" + events + "END:VCALENDAR\r\n"; }

std::string event(const std::string& uid, const std::string& body) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\n" + body + "END:VEVENT\r\n";
}

std::int64_t distance_to_now(const CachedOccurrence& o) {
  if (o.end <= kNowMs) return kNowMs - o.end;
  if (o.start > kNowMs) return o.start - kNowMs;
  return 0;
}

const date::time_zone* utc() { return ics::find_iana_zone("Etc/UTC"); }

TEST(Occurrences, NoEventIsStarvedByTheEventsBeforeIt) {
  // 12,000 finished series ahead of a current stand-up (1.7 MB): the stand-up keeps all of its
  // Thursdays in the window, wherever it stands in the feed.
  std::string old_series;
  for (int i = 0; i < 12'000; ++i) {
    char start[32];
    std::snprintf(start, sizeof start, "%04d%02d%02dT%02d0000Z", 2010 + i % 10, 1 + i % 12, 1 + i % 28, 8 + i % 9);
    old_series += event("old-" + std::to_string(i) + "@example.com",
                        std::string("SUMMARY:Old series\r\nDTSTART:") + start + "\r\nDURATION:PT1H\r\n" +
                            "RRULE:FREQ=WEEKLY;COUNT=10;BYDAY=TU,TH\r\n");
  }
  const std::string standup = event("standup", "SUMMARY:Stand-up\r\nDTSTART:20231207T090000Z\r\nDURATION:PT15M\r\n"
                                               "RRULE:FREQ=WEEKLY\r\n");
  for (const std::string& text : {feed(old_series + standup), feed(standup + old_series)}) {
    const auto list = expand_calendar_window(text, kNowMs, utc());
    ASSERT_EQ(list.size(), 10u);
    EXPECT_EQ(list.front().start, 1'704'358'800'000);  // Thursday 4 January, 09:00
    EXPECT_EQ(list.back().start, 1'704'358'800'000 + 9 * 7 * kDay);
  }
}

TEST(Occurrences, AFeedKeepsItsOccurrencesNearestToNowUpToItsBounds) {
  // Every-minute events before now, a weekly one across the window and a long one around now:
  // far more than one feed may keep.
  std::string events;
  for (int i = 0; i < 12; ++i)
    events += event("minutely-" + std::to_string(i),
                    "SUMMARY:Tick\r\nDTSTART:20231230T000000Z\r\nDURATION:PT1M\r\nRRULE:FREQ=MINUTELY;INTERVAL=" +
                        std::to_string(1 + i) + "\r\n");
  events += event("weekly", "SUMMARY:Weekly\r\nDTSTART:20231205T100000Z\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY\r\n");
  events += event("week", "SUMMARY:Week\r\nDTSTART:20240108T000000Z\r\nDURATION:P7D\r\n");
  const std::string text = feed(events);

  const auto kept = expand_calendar_window(text, kNowMs, utc());
  ASSERT_EQ(kept.size(), kMaxOccurrencesPerFeed);
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.start < b.start; }));

  // Against the whole expansion: what is kept is all nearer to now than what is not.
  using namespace std::chrono;
  const ics::Instant now{duration_cast<seconds>(milliseconds{kNowMs})};
  const auto all = ics::parse_and_expand_ics(text, now - seconds{kWindowBeforeSeconds},
                                             now + seconds{kWindowAfterSeconds}, utc());
  ASSERT_GT(all.size(), kMaxOccurrencesPerFeed);
  std::int64_t farthest_kept = 0;
  for (const auto& o : kept) farthest_kept = std::max(farthest_kept, distance_to_now(o));
  std::size_t nearer = 0, as_near = 0;
  for (const auto& o : all) {
    const CachedOccurrence c{o.uid, o.title, o.start.time_since_epoch().count() * 1000,
                             o.end.time_since_epoch().count() * 1000, o.all_day, o.location, o.join_url};
    nearer += distance_to_now(c) < farthest_kept;
    as_near += distance_to_now(c) <= farthest_kept;
  }
  EXPECT_LE(nearer, kept.size());
  EXPECT_GE(as_near, kept.size());
  auto has = [&](const char* uid, std::int64_t start) {
    return std::any_of(kept.begin(), kept.end(), [&](const auto& o) { return o.uid == uid && o.start == start; });
  };
  EXPECT_TRUE(has("week", 1'704'672'000'000));     // running now
  EXPECT_TRUE(has("weekly", 1'704'794'400'000));   // Tuesday 9 January, yesterday
  EXPECT_FALSE(has("weekly", 1'709'632'800'000));  // Tuesday 5 March, in eight weeks

  // Large records count by their size: a 200 KB title fills the feed's room after some twenty days,
  // the six in the window before now and the days after it.
  const std::string title(200'000, 'x');
  const auto big = expand_calendar_window(
      feed(event("big", "SUMMARY:" + title + "\r\nDTSTART:20240101T120000Z\r\nRRULE:FREQ=DAILY\r\n")), kNowMs, utc());
  EXPECT_GE(big.size(), 15u);
  EXPECT_LE(big.size(), 21u);
  for (std::size_t i = 0; i < big.size(); ++i) EXPECT_EQ(big[i].start, kNowMs - 6 * kDay + static_cast<std::int64_t>(i) * kDay);
}

}  // namespace
}  // namespace quorvel

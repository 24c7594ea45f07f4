#include "ics/ics_expand.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>

#include "common/files.hpp"
#include "ics/test_time.hpp"
#include "support/temp_dir.hpp"

namespace quorvel::ics {
namespace {
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using testing::utc;

const Instant kWs = utc(2024, 1, 1);   // window start
const Instant kWe = utc(2024, 3, 1);   // window end

std::vector<IcsOccurrence> expand(std::string_view events, Instant ws = kWs, Instant we = kWe,
                                  const char* zone = "Europe/Berlin") {
  std::string text = "BEGIN:VCALENDAR\n" + std::string(events) + "END:VCALENDAR\n";
  return parse_and_expand_ics(text, ws, we, find_iana_zone(zone));
}

std::string ev(std::string_view body) { return "BEGIN:VEVENT\n" + std::string(body) + "END:VEVENT\n"; }

std::vector<Instant> starts(const std::vector<IcsOccurrence>& list) {
  std::vector<Instant> out;
  for (const auto& o : list) out.push_back(o.start);
  return out;
}

std::vector<std::string> titles(const std::vector<IcsOccurrence>& list) {
  std::vector<std::string> out;
  for (const auto& o : list) out.push_back(o.title);
  return out;
}

TEST(IcsExpand, WindowEdges) {
  struct Row {
    const char* body;
    bool listed;
  };
  const Row rows[] = {
      {"DTSTART:20231229T000000Z\nDTEND:20231230T000000Z\n", false},  // ends before the window
      {"DTSTART:20231231T000000Z\nDTEND:20240101T000000Z\n", false},  // ends exactly at window start
      {"DTSTART:20231231T000000Z\nDTEND:20240101T000001Z\n", true},
      {"DTSTART:20240301T000000Z\nDTEND:20240302T000000Z\n", false},  // starts exactly at window end
      {"DTSTART:20240229T235959Z\n", true},                           // zero length, inside
      {"DTSTART:20240101T000000Z\n", false},                          // zero length, at window start
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.body);
    EXPECT_EQ(expand(ev(std::string("UID:x\n") + r.body)).size(), r.listed ? 1u : 0u);
  }
}

TEST(IcsExpand, Durations) {
  struct Row {
    const char* body;
    Instant start;
    std::int64_t length;
    bool all_day;
  };
  const Row rows[] = {
      {"DTSTART;VALUE=DATE:20240105\n", utc(2024, 1, 4, 23), 86400, true},
      {"DTSTART:20240105T090000Z\nDTEND:20240105T080000Z\n", utc(2024, 1, 5, 9), 0, false},
      {"DTSTART;VALUE=DATE:20240105\nDTEND;VALUE=DATE:20240104\n", utc(2024, 1, 4, 23), 86400, true},
      {"DTSTART:20240105T090000Z\nDURATION:PT90M\n", utc(2024, 1, 5, 9), 5400, false},
      {"DTSTART:20240105T090000Z\nDTEND:garbage\nDURATION:PT1H\n", utc(2024, 1, 5, 9), 3600, false},
      {"DTSTART:20240105T090000Z\nDTEND:20240105T100000Z\nDURATION:PT5H\n", utc(2024, 1, 5, 9), 3600, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.body);
    auto list = expand(ev(std::string("UID:x\n") + r.body));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].start, r.start);
    EXPECT_EQ((list[0].end - list[0].start).count(), r.length);
    EXPECT_EQ(list[0].all_day, r.all_day);
  }
}

TEST(IcsExpand, DurationBeyondAnyCalendarSkipsTheEvent) {
  EXPECT_TRUE(expand(ev("UID:x\nDTSTART:20240105T090000Z\nDURATION:P99999999999999999W\n")).empty());
  EXPECT_TRUE(expand(ev("UID:x\nDTSTART:20240105T090000Z\nDURATION:P600000W\nRRULE:FREQ=DAILY\n")).empty());
  EXPECT_TRUE(expand(ev("UID:x\nDTSTART:20240105T090000Z\nDURATION:-P600000W\nRRULE:FREQ=DAILY\n")).empty());
  EXPECT_EQ(expand(ev("UID:x\nDTSTART:20240105T090000Z\nDURATION:P1W\n")).size(), 1u);
}

TEST(IcsExpand, WeeklyRuleOnlyInsideTheBounds) {
  // Weekly, one hour long, began a year before; the instance that ends exactly at window start
  // is produced (lower bound = window start - duration) but not listed.
  auto list = expand(ev("UID:w\nDTSTART:20221225T230000Z\nDTEND:20221226T000000Z\nRRULE:FREQ=WEEKLY\n"));
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().start, utc(2024, 1, 7, 23));
  EXPECT_EQ(list.back().start, utc(2024, 2, 25, 23));
  EXPECT_EQ(list.size(), 8u);
}

TEST(IcsExpand, EveryMinuteRuleIsCappedAt730) {
  auto list = expand(ev("UID:m\nDTSTART:20200101T000000Z\nDURATION:PT10M\nRRULE:FREQ=MINUTELY\n"));
  // 730 instances from window start - 10 min; the first of them ends exactly at window start.
  ASSERT_EQ(list.size(), kMaxInstancesPerEvent - 1);
  EXPECT_EQ(list.front().start, kWs - minutes(10) + minutes(1));
  EXPECT_EQ(list.back().start, kWs - minutes(10) + minutes(729));
}

TEST(IcsExpand, CountedSubDailyRuleKeepsItsCountWhenSkippedAhead) {
  // 250 hourly instances, the first 240 h before the window: 9 fall after window start.
  auto list = expand(ev("UID:h\nDTSTART:20231222T000000Z\nRRULE:FREQ=HOURLY;COUNT=250\n"));
  ASSERT_EQ(list.size(), 9u);
  EXPECT_EQ(list.front().start, kWs + hours(1));
  EXPECT_EQ(list.back().start, kWs + hours(9));
}

TEST(IcsExpand, SubDailyRulesWithByParts) {
  struct Row {
    const char* rule;
    const char* dtstart;
    std::vector<Instant> first;  // the first instances listed from 2024-01-01 on
    std::size_t total;           // listed in the first three days
  };
  const Row rows[] = {
      {"FREQ=HOURLY;BYHOUR=9,17;BYMINUTE=0,30", "20231215T090000Z",
       {utc(2024, 1, 1, 9), utc(2024, 1, 1, 9, 30), utc(2024, 1, 1, 17)}, 12},
      {"FREQ=MINUTELY;INTERVAL=15;BYHOUR=10", "20231215T100000Z", {utc(2024, 1, 1, 10), utc(2024, 1, 1, 10, 15)}, 12},
      {"FREQ=SECONDLY;BYSECOND=0;BYMINUTE=0;BYHOUR=12;BYDAY=TU", "20231201T120000Z", {utc(2024, 1, 2, 12)}, 1},
      {"FREQ=HOURLY;BYMINUTE=0,15,30,45;BYSETPOS=-1;BYHOUR=8", "20231201T080000Z", {utc(2024, 1, 1, 8, 45)}, 3},
      {"FREQ=HOURLY;COUNT=50;BYHOUR=9,10", "20231220T090000Z", {utc(2024, 1, 1, 9), utc(2024, 1, 1, 10)}, 6},
      {"FREQ=HOURLY;COUNT=5;BYHOUR=9,10", "20231220T090000Z", {}, 0},
      {"FREQ=HOURLY;INTERVAL=5", "20231231T230000Z", {utc(2024, 1, 1, 4), utc(2024, 1, 1, 9)}, 14},
      // Rules that never match end at the window instead of searching for years.
      {"FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30", "20231201T000000Z", {}, 0},
      {"FREQ=MINUTELY;BYHOUR=25", "20231201T000000Z", {}, 0},
      {"FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30", "20231201T000000Z", {}, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rule);
    auto list = expand(ev(std::string("UID:s\nDTSTART:") + r.dtstart + "\nRRULE:" + r.rule + "\n"), kWs,
                       kWs + hours(72));
    EXPECT_EQ(list.size(), r.total);
    std::vector<Instant> got = starts(list);
    got.resize(std::min(got.size(), r.first.size()));
    EXPECT_EQ(got, r.first);
  }
}

TEST(IcsExpand, CountedSubDailyRulesWithByPartsKeepTheirCountAcrossSkippedDays) {
  struct Row {
    const char* dtstart;
    const char* rule;
    std::vector<Instant> listed;  // all listed in the first three days of the window
  };
  const Row rows[] = {
      // 8 a day: Dec 1 to Dec 31 hold 248 of the 251.
      {"20231201T090000Z", "FREQ=MINUTELY;INTERVAL=15;BYHOUR=9,10;COUNT=251",
       {utc(2024, 1, 1, 9), utc(2024, 1, 1, 9, 15), utc(2024, 1, 1, 9, 30)}},
      // Every minute from Dec 20: 12 days and 60 minutes; the one at window start has no length.
      {"20231220T000000Z", "FREQ=MINUTELY;BYSECOND=0;COUNT=17340", {}},
      // Starts mid-day: its first day holds only 09:30 and 09:45.
      {"20231230T093000Z", "FREQ=MINUTELY;INTERVAL=15;BYHOUR=9;COUNT=8", {utc(2024, 1, 1, 9), utc(2024, 1, 1, 9, 15)}},
      {"20231201T120000Z", "FREQ=SECONDLY;BYSECOND=0,30;BYMINUTE=0;BYHOUR=12;BYDAY=MO,WE;COUNT=17",
       {utc(2024, 1, 1, 12)}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rule);
    auto list = expand(ev(std::string("UID:s\nDTSTART:") + r.dtstart + "\nRRULE:" + r.rule + "\n"), kWs, kWs + hours(72));
    if (std::string_view(r.rule).find("17340") != std::string_view::npos) {
      ASSERT_EQ(list.size(), 59u);
      EXPECT_EQ(list.front().start, kWs + minutes(1));
      EXPECT_EQ(list.back().start, kWs + minutes(59));
      continue;
    }
    EXPECT_EQ(starts(list), r.listed);
  }
}

TEST(IcsExpand, CountedDailyAndWeeklyRulesStartAgainBeforeTheWindow) {
  struct Row {
    const char* body;
    std::size_t listed;
    Instant last;
  };
  const Row rows[] = {
      // From 1900: far more steps than an event may take if walked from its start.
      {"DTSTART:19000101T090000Z\nRRULE:FREQ=DAILY;COUNT=99999999\n", 60, utc(2024, 2, 29, 9)},
      // Fortnightly from 2000-01-03: the 627th instance is 2024-01-01, the 628th 2024-01-15.
      {"DTSTART:20000103T090000Z\nRRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=628\n", 2, utc(2024, 1, 15, 9)},
      {"DTSTART:20000103T090000Z\nRRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=627\n", 1, utc(2024, 1, 1, 9)},
      {"DTSTART:20000103T090000Z\nRRULE:FREQ=WEEKLY;INTERVAL=2;COUNT=626\n", 0, {}},
      // Whole days on the local calendar of a named zone.
      {"DTSTART;TZID=Europe/Berlin:19991231T100000\nRRULE:FREQ=DAILY;COUNT=8770\n", 3, utc(2024, 1, 3, 9)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.body);
    auto list = expand(ev(std::string("UID:c\n") + r.body));
    ASSERT_EQ(list.size(), r.listed);
    if (!list.empty()) {
      EXPECT_EQ(list.back().start, r.last);
    }
  }
}

TEST(IcsExpand, CountAndIntervalOfAnyLength) {
  // RFC 5545 sets no bound on COUNT or INTERVAL. A count no calendar can use up ends nothing, and
  // an interval longer than any calendar leaves DTSTART alone; a signed value is no rule at all.
  struct Row {
    const char* dtstart;
    const char* rule;
    const char* same_as;  // the rule that must list the same; empty: no RRULE line
  };
  const Row rows[] = {
      {"20231225T090000Z", "FREQ=DAILY;COUNT=1000000000000000000", "FREQ=DAILY"},
      {"20231225T090000Z", "FREQ=DAILY;COUNT=9223372036854775807", "FREQ=DAILY"},
      {"20231225T090000Z", "FREQ=DAILY;COUNT=9223372036854775808", "FREQ=DAILY"},
      {"20231225T090000Z", "FREQ=DAILY;COUNT=99999999999999999999", "FREQ=DAILY"},
      {"19000101T090000Z", "FREQ=DAILY;BYDAY=MO,WE,FR;COUNT=99999999999999999999", "FREQ=DAILY;BYDAY=MO,WE,FR"},
      {"20240105T090000Z", "FREQ=DAILY;COUNT=000000000000000000000000000003", "FREQ=DAILY;COUNT=3"},
      {"20240105T090000Z", "FREQ=DAILY;INTERVAL=9223372036854775807", ""},
      {"20240105T090000Z", "FREQ=DAILY;INTERVAL=9223372036854775808", ""},
      {"20231001T090000Z", "FREQ=DAILY;INTERVAL=99999999999999999999", ""},
      {"20240105T090000Z", "FREQ=SECONDLY;INTERVAL=99999999999999999999", ""},
      {"20240105T090000Z", "FREQ=YEARLY;INTERVAL=18446744073709551616;COUNT=99999999999999999999", ""},
      {"20240105T090000Z", "FREQ=DAILY;COUNT=-1", ""},
      {"20240105T090000Z", "FREQ=DAILY;INTERVAL=-99999999999999999999", ""},
      {"20240105T090000Z", "FREQ=DAILY;COUNT=99999999999999999999;UNTIL=20240201T000000Z", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rule);
    const std::string head = std::string("UID:n\nDTSTART:") + r.dtstart + "\n";
    const std::string same = *r.same_as ? head + "RRULE:" + r.same_as + "\n" : head;
    EXPECT_EQ(starts(expand(ev(head + "RRULE:" + r.rule + "\n"))), starts(expand(ev(same))));
  }
}

TEST(IcsExpand, RulesExpandAsRfc5545Defines) {
  // Shapes whose occurrences the previous recurrence library got wrong.
  struct Row {
    const char* dtstart;
    const char* rule;
    Instant from, to;
    std::vector<Instant> want;
  };
  const Row rows[] = {
      // BYSETPOS picks from each week's set: the last weekday is the Friday.
      {"20240105T090000Z", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=3", kWs, kWe,
       {utc(2024, 1, 5, 9), utc(2024, 1, 12, 9), utc(2024, 1, 19, 9)}},
      // ... and from each day's times.
      {"20240101T000000Z", "FREQ=DAILY;BYHOUR=9,17;BYSETPOS=1;COUNT=3", kWs, kWe,
       {utc(2024, 1, 1, 9), utc(2024, 1, 2, 9), utc(2024, 1, 3, 9)}},
      // A month's set is its days times its hours: one a month, the first hour of the day.
      {"20240101T060000Z", "FREQ=MONTHLY;BYDAY=-2MO;BYHOUR=6,9,21;BYSETPOS=1", kWs, kWe,
       {utc(2024, 1, 22, 6), utc(2024, 2, 19, 6)}},
      // BYMONTHDAY without BYMONTH in a yearly rule means every month.
      {"20240311T100000Z", "FREQ=YEARLY;BYMONTHDAY=1", utc(2024, 3, 1), utc(2024, 6, 1),
       {utc(2024, 4, 1, 10), utc(2024, 5, 1, 10)}},
      // Rules that can never match give nothing, whatever they are given to search.
      {"20240101T090000Z", "FREQ=MONTHLY;BYDAY=5MO;BYMONTHDAY=1,2,3", kWs, kWe, {}},
      {"20240101T090000Z", "FREQ=MONTHLY;BYMONTHDAY=15;BYSETPOS=2", kWs, kWe, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rule);
    auto list = expand(ev(std::string("UID:r\nDTSTART:") + r.dtstart + "\nDURATION:PT30M\nRRULE:" + r.rule + "\n"),
                       r.from, r.to);
    EXPECT_EQ(starts(list), r.want);
  }
}

TEST(IcsExpand, RulesThatNeverMatchCostNextToNothing) {
  // Twenty such events once took a minute inside the recurrence library, out of reach of any limit.
  std::string events;
  for (int i = 0; i < 10; ++i) {
    events += ev("UID:a" + std::to_string(i) + "\nDTSTART:20240101T090000Z\nRRULE:FREQ=MONTHLY;BYDAY=5MO;BYMONTHDAY=1,2,3\n");
    events += ev("UID:b" + std::to_string(i) + "\nDTSTART:20240101T090000Z\nRRULE:FREQ=MONTHLY;BYMONTHDAY=15;BYSETPOS=2\n");
  }
  events += ev("UID:kept\nDTSTART:20240102T090000Z\nRRULE:FREQ=WEEKLY;COUNT=2\n");
  timespec before{}, after{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
  auto list = expand(events);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
  EXPECT_EQ(starts(list), (std::vector<Instant>{utc(2024, 1, 2, 9), utc(2024, 1, 9, 9)}));
  // This thread's CPU time, not the clock: a loaded machine does not make it longer.
  const double cpu_seconds = static_cast<double>(after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
  EXPECT_LT(cpu_seconds, 1.0);
}

TEST(IcsExpand, EachEventHasItsOwnStepBudget) {
  // Every 86,399 s at 03:xx for 2,000 years, counted: no cycle of the calendar shortens the count,
  // so it spends whatever steps it is given.
  const std::string hungry =
      ev("UID:hungry\nDTSTART:00010101T000000Z\nRRULE:FREQ=SECONDLY;INTERVAL=86399;BYHOUR=3;COUNT=99999999\n");
  const std::string weekly = ev("UID:weekly\nDTSTART:20231204T090000Z\nRRULE:FREQ=WEEKLY\n");
  // Every minute for years: counted off day by day before the window.
  const std::string minutely = ev("UID:minutely\nDTSTART:20220101T000000Z\nRRULE:FREQ=MINUTELY;COUNT=5000000;BYSECOND=0\n");
  auto count = [](const std::vector<IcsOccurrence>& list, const char* uid) {
    return std::count_if(list.begin(), list.end(), [&](const IcsOccurrence& o) { return o.uid == uid; });
  };
  auto run = [&](const std::string& events, ExpansionLimits limits) {
    return parse_and_expand_ics("BEGIN:VCALENDAR\n" + events + "END:VCALENDAR\n", kWs, kWe,
                                find_iana_zone("Europe/Berlin"), limits);
  };
  auto list = run(hungry + hungry + minutely + weekly, {.steps_per_event = 20'000, .steps_per_feed = 1'000'000});
  EXPECT_EQ(count(list, "weekly"), 9);
  EXPECT_EQ(count(list, "minutely"), static_cast<long>(kMaxInstancesPerEvent) - 1);  // none at window start: no length
  // The feed's steps are shared out: events after costly ones still get theirs.
  list = run(hungry + hungry + hungry + minutely + weekly, {.steps_per_event = 20'000, .steps_per_feed = 40'000});
  EXPECT_EQ(count(list, "weekly"), 9);
  EXPECT_EQ(count(list, "minutely"), static_cast<long>(kMaxInstancesPerEvent) - 1);
  // With the real limits the feed keeps every event.
  list = run(minutely + weekly, {});
  EXPECT_EQ(count(list, "weekly"), 9);
  EXPECT_EQ(count(list, "minutely"), static_cast<long>(kMaxInstancesPerEvent) - 1);
}

TEST(IcsExpand, OverridesOfTheOtherValueTypeReplaceTheInstanceOnTheirDate) {
  // An all-day weekly series; Exchange writes the moved instance's RECURRENCE-ID as a zoned midnight.
  const std::string all_day = ev("UID:a\nSUMMARY:Series\nDTSTART;VALUE=DATE:20240103\nRRULE:FREQ=WEEKLY;COUNT=3\n");
  const std::string moved = ev("UID:a\nSUMMARY:Moved\nRECURRENCE-ID;TZID=GMT Standard Time:20240110T000000\n"
                               "DTSTART;VALUE=DATE:20240111\n");
  EXPECT_EQ(titles(expand(all_day + moved, kWs, kWe, "America/Los_Angeles")),
            (std::vector<std::string>{"Series", "Moved", "Series"}));
  EXPECT_EQ(titles(expand(moved + all_day, kWs, kWe, "Asia/Tokyo")), (std::vector<std::string>{"Series", "Moved", "Series"}));
  // A date RECURRENCE-ID on a timed series replaces that day's first instance only.
  const std::string timed =
      ev("UID:t\nSUMMARY:Series\nDTSTART;TZID=Europe/Berlin:20240105T090000\nRRULE:FREQ=HOURLY;INTERVAL=6;COUNT=8\n");
  const std::string dated = ev("UID:t\nSUMMARY:Moved\nRECURRENCE-ID;VALUE=DATE:20240106\nDTSTART:20240107T120000Z\n");
  EXPECT_EQ(titles(expand(timed + dated)),
            (std::vector<std::string>{"Series", "Series", "Series", "Series", "Series", "Series", "Series", "Moved"}));
  // The same type still has to match to the second.
  const std::string near = ev("UID:a\nSUMMARY:Near\nRECURRENCE-ID;VALUE=DATE:20240111\nDTSTART;VALUE=DATE:20240112\n");
  EXPECT_EQ(expand(all_day + near).size(), 4u);
}

TEST(IcsExpand, ARuleEndingBeforeItsStartStillListsTheStart) {
  const char* bodies[] = {
      "DTSTART:20240105T090000Z\nRRULE:FREQ=DAILY;UNTIL=20240101T000000Z\n",
      "DTSTART;VALUE=DATE:20240105\nRRULE:FREQ=WEEKLY;UNTIL=20240101\n",
      "DTSTART;TZID=Europe/Berlin:20240105T090000\nRRULE:FREQ=HOURLY;UNTIL=20240105T075959Z\n",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    auto list = expand(ev(std::string("UID:x\n") + body));
    ASSERT_EQ(list.size(), 1u);
  }
  EXPECT_EQ(expand(ev("UID:x\nDTSTART:20240105T090000Z\nRRULE:FREQ=DAILY;UNTIL=20240101T000000Z\n"))[0].start,
            utc(2024, 1, 5, 9));
}

TEST(IcsExpand, ExdateMustMatchToTheSecond) {
  const std::string base = "UID:d\nDTSTART:20240105T090000Z\nRRULE:FREQ=DAILY;COUNT=3\n";
  EXPECT_EQ(expand(ev(base + "EXDATE:20240106T090000Z\n")).size(), 2u);
  EXPECT_EQ(expand(ev(base + "EXDATE:20240106T090001Z\n")).size(), 3u);
  // Without a rule or RDATE an EXDATE has no effect.
  EXPECT_EQ(expand(ev("UID:s\nDTSTART:20240105T090000Z\nEXDATE:20240105T090000Z\n")).size(), 1u);
}

TEST(IcsExpand, RdatesKeepTheDtstartOccurrence) {
  auto list = expand(ev("UID:r\nDTSTART:20240105T090000Z\nRDATE:20240110T090000Z,20240201T090000Z\n"
                        "RDATE:20250101T090000Z\n"));
  EXPECT_EQ(starts(list), (std::vector<Instant>{utc(2024, 1, 5, 9), utc(2024, 1, 10, 9), utc(2024, 2, 1, 9)}));
}

TEST(IcsExpand, UnusableRuleFallsBackToTheSingleDtstart) {
  for (const char* rule : {"FREQ=SOMETIMES", "FREQ=DAILY;INTERVAL=0", "garbage"}) {
    SCOPED_TRACE(rule);
    auto list = expand(ev(std::string("UID:x\nDTSTART:20240105T090000Z\nRRULE:FREQ=DAILY\nRRULE:") + rule +
                          "\nRDATE:20240110T090000Z\n"));
    EXPECT_EQ(starts(list), std::vector<Instant>{utc(2024, 1, 5, 9)});
  }
}

TEST(IcsExpand, Overrides) {
  const std::string master =
      ev("UID:s\nSUMMARY:Series\nDTSTART:20240105T090000Z\nDTEND:20240105T100000Z\nRRULE:FREQ=DAILY;COUNT=4\n");
  // Before its master, moved outside the pattern, own title and length.
  auto moved = ev("UID:s\nRECURRENCE-ID:20240106T090000Z\nSUMMARY:Moved\nDTSTART:20240106T153000Z\n"
                  "DTEND:20240106T154500Z\n");
  auto list = expand(moved + master);
  EXPECT_EQ(titles(list), (std::vector<std::string>{"Series", "Moved", "Series", "Series"}));
  EXPECT_EQ(list[1].end - list[1].start, minutes(15));

  auto cancelled = ev("UID:s\nRECURRENCE-ID:20240106T090000Z\nSTATUS:CANCELLED\nDTSTART:20240106T090000Z\n");
  EXPECT_EQ(expand(master + cancelled).size(), 3u);

  auto no_start = ev("UID:s\nRECURRENCE-ID:20240106T090000Z\nSUMMARY:Lost\n");
  EXPECT_EQ(titles(expand(master + no_start)), (std::vector<std::string>{"Series", "Series", "Series"}));

  auto stray = ev("UID:s\nRECURRENCE-ID:20240106T100000Z\nSUMMARY:Stray\nDTSTART:20240120T090000Z\n");
  EXPECT_EQ(expand(master + stray).size(), 5u);

  auto bad_id = ev("UID:s\nRECURRENCE-ID:nonsense\nSUMMARY:Treated as master\nDTSTART:20240120T090000Z\n");
  EXPECT_EQ(expand(master + bad_id).size(), 5u);

  auto cancelled_master = ev("UID:c\nSTATUS:CANCELLED\nDTSTART:20240105T090000Z\nRRULE:FREQ=DAILY;COUNT=4\n");
  auto kept = ev("UID:c\nRECURRENCE-ID:20240106T090000Z\nSUMMARY:Still on\nDTSTART:20240106T090000Z\n");
  EXPECT_EQ(titles(expand(cancelled_master + kept)), std::vector<std::string>{"Still on"});

  auto single = ev("UID:one\nSUMMARY:Single\nDTSTART:20240105T090000Z\n");
  auto replaces = ev("UID:one\nRECURRENCE-ID:20240105T090000Z\nSUMMARY:Replacement\nDTSTART:20240105T110000Z\n");
  EXPECT_EQ(titles(expand(single + replaces)), std::vector<std::string>{"Replacement"});
}

TEST(IcsExpand, DuplicateMastersAreBothListed) {
  auto one = ev("UID:dup\nSUMMARY:Same\nDTSTART:20240105T090000Z\n");
  EXPECT_EQ(expand(one + one).size(), 2u);
}

TEST(IcsExpand, TitlesLocationsAndSorting) {
  auto list = expand(ev("UID:1\nSUMMARY:alpha\nDTSTART:20240105T090000Z\n") +
                     ev("UID:2\nSUMMARY:Team sync\nDTSTART:20240105T090000Z\n") +
                     ev("UID:3\nSUMMARY:Alpha\nDTSTART:20240105T090000Z\n") +
                     ev("UID:4\nSUMMARY:Team\nDTSTART:20240105T090000Z\n") +
                     ev("UID:5\nSUMMARY:   \nLOCATION:  https://zoom.us/j/77  \nDTSTART:20240104T090000Z\n"));
  EXPECT_EQ(titles(list), (std::vector<std::string>{"Busy", "Alpha", "Team", "Team sync", "alpha"}));
  EXPECT_EQ(list[0].location, "  https://zoom.us/j/77  ");
  EXPECT_EQ(list[0].join_url, "https://zoom.us/j/77");
  auto blank = expand(ev("UID:6\nLOCATION:   \nDESCRIPTION:call https://meet.jit.si/x\nDTSTART:20240105T090000Z\n"));
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_FALSE(blank[0].location);
  EXPECT_EQ(blank[0].join_url, "https://meet.jit.si/x");
}

TEST(IcsExpand, JoinUrlPrefersTheConferenceProperty) {
  auto list = expand(ev("UID:j\nSUMMARY:https://zoom.us/j/4\nURL:https://zoom.us/j/3\n"
                        "DESCRIPTION:https://zoom.us/j/2\nLOCATION:https://example.com\n"
                        "X-GOOGLE-CONFERENCE:https://meet.google.com/abc-defg-hij\nDTSTART:20240105T090000Z\n"));
  EXPECT_EQ(list[0].join_url, "https://meet.google.com/abc-defg-hij");
  list = expand(ev("UID:j\nSUMMARY:https://zoom.us/j/4\nURL:https://zoom.us/j/3\nDTSTART:20240105T090000Z\n"));
  EXPECT_EQ(list[0].join_url, "https://zoom.us/j/3");
}

TEST(IcsExpand, NamedZonesRepeatOnTheWallClock) {
  // 02:30 in Berlin does not exist on 31 March 2024: that instance moves to 03:30 CEST instead of
  // vanishing; the others stay at 02:30 local.
  auto list = expand(ev("UID:g\nDTSTART;TZID=Europe/Berlin:20240324T023000\nRRULE:FREQ=WEEKLY;COUNT=3\n"),
                     utc(2024, 3, 20), utc(2024, 4, 20));
  EXPECT_EQ(starts(list), (std::vector<Instant>{utc(2024, 3, 24, 1, 30), utc(2024, 3, 31, 1, 30),
                                                utc(2024, 4, 7, 0, 30)}));
  // A floating time repeats in the system zone; a UTC time in fixed steps.
  list = expand(ev("UID:f\nDTSTART:20240324T090000\nRRULE:FREQ=WEEKLY;COUNT=2\n"), utc(2024, 3, 20), utc(2024, 4, 20),
                "America/New_York");
  EXPECT_EQ(starts(list), (std::vector<Instant>{utc(2024, 3, 24, 13), utc(2024, 3, 31, 13)}));
  list = expand(ev("UID:u\nDTSTART:20240324T090000Z\nRRULE:FREQ=WEEKLY;COUNT=2\n"), utc(2024, 3, 20), utc(2024, 4, 20));
  EXPECT_EQ(starts(list), (std::vector<Instant>{utc(2024, 3, 24, 9), utc(2024, 3, 31, 9)}));
}

TEST(IcsExpand, UtcUntilIsComparedInTheEventsZone) {
  // 10:00 Berlin = 09:00Z in winter: an UNTIL of 09:00Z includes that day's instance.
  auto list = expand(ev("UID:u\nDTSTART;TZID=Europe/Berlin:20240108T100000\n"
                        "RRULE:FREQ=WEEKLY;UNTIL=20240122T090000Z\n"));
  EXPECT_EQ(list.size(), 3u);
}

std::vector<IcsOccurrence> expand_fixture(const char* name, Instant ws, Instant we, const char* zone) {
  auto text = read_file(quorvel::testing::fixture_path(std::string("ics/") + name));
  EXPECT_TRUE(text);
  return parse_and_expand_ics(text ? *text : "", ws, we, find_iana_zone(zone));
}

TEST(IcsFeeds, Outlook) {
  auto list = expand_fixture("outlook.ics", kWs, kWe, "Europe/Berlin");
  std::vector<std::pair<Instant, std::string>> got;
  for (const auto& o : list) got.emplace_back(o.start, o.title);
  std::vector<std::pair<Instant, std::string>> want = {
      {utc(2024, 1, 8, 9), "Weekly planning"},          {utc(2024, 1, 10, 4), "Call with Pune"},
      {utc(2024, 1, 23, 14), "Weekly planning (moved)"}, {utc(2024, 2, 12, 9), "Weekly planning"},
      {utc(2024, 2, 19, 9), "Weekly planning"},          {utc(2024, 2, 26, 9), "Weekly planning"},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(list[0].join_url.value_or("").rfind("https://teams.microsoft.com/l/meetup-join/", 0), 0u);
  EXPECT_EQ(list[0].location, "Microsoft Teams Meeting");
  EXPECT_EQ(list[1].end - list[1].start, minutes(45));
  EXPECT_EQ(list[1].join_url, "https://zoom.us/j/987654321");
  EXPECT_FALSE(list[2].join_url);
}

TEST(IcsFeeds, GoogleWithAllDayAndBusy) {
  auto list = expand_fixture("google.ics", kWs, utc(2024, 1, 20), "Europe/Berlin");
  std::vector<std::string> want = {"Stand-up", "Busy", "Team offsite \xE2\x80\x93 M\xC3\xBCnchen", "Stand-up"};
  EXPECT_EQ(titles(list), want);
  EXPECT_EQ(list[0].join_url, "https://meet.google.com/abc-defg-hij");
  EXPECT_FALSE(list[0].location);
  EXPECT_TRUE(list[2].all_day);
  EXPECT_EQ(list[2].start, utc(2024, 1, 14, 23));
  EXPECT_EQ(list[2].end - list[2].start, hours(72));
}

TEST(IcsFeeds, MozillaPathZoneAcrossDaylightSaving) {
  auto list = expand_fixture("mozilla.ics", utc(2024, 2, 20), utc(2024, 4, 20), "Asia/Tokyo");
  EXPECT_EQ(starts(list), (std::vector<Instant>{utc(2024, 3, 1, 14), utc(2024, 3, 8, 14), utc(2024, 3, 15, 13),
                                                utc(2024, 3, 22, 13)}));
  EXPECT_EQ(list[0].join_url, "https://example.zoom.us/j/55555?pwd=x");
}

}  // namespace
}  // namespace quorvel::ics

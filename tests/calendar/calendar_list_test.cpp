#include "calendar/calendar_list.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <string>

#include "ics/ics_time.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

const date::time_zone* berlin() { return ics::find_iana_zone("Europe/Berlin"); }

std::int64_t ms(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  auto day = date::sys_days{date::year{y} / date::month{mo} / date::day{d}};
  return (day.time_since_epoch().count() * 86400LL + h * 3600 + mi * 60 + s) * 1000;
}

const std::int64_t kNow = ms(2024, 1, 10, 12);  // 13:00 in Berlin

std::vector<std::string> ids(const std::vector<CalendarEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.id);
  return out;
}

TEST(CalendarList, LocalEvents) {
  LocalEventList events = {
      {"1", "Today at nine https://zoom.us/j/42", 540, "blue", ""},
      {"2", "Unparsed day", 60, "orange", "next week"},
      {"3", "Edited to 1440", 1440, "yellow", "2024-01-11"},
      {"4", "Short date", 0, "purple", "2024-1-5"},
      {"5", "Skipped hour", 150, "blue", "2024-03-31"},
  };
  auto list = build_calendar_list(events, {}, {}, kNow, berlin());
  ASSERT_EQ(ids(list), (std::vector<std::string>{"4", "1", "5"}));
  const auto& today = list[1];
  EXPECT_EQ(today.day, "2024-01-10");
  EXPECT_EQ(today.start, ms(2024, 1, 10, 8));
  EXPECT_EQ(today.end - today.start, 1'800'000);
  EXPECT_EQ(today.join_url, "https://zoom.us/j/42");
  EXPECT_EQ(today.join_label, "Zoom");
  EXPECT_EQ(today.title, "Today at nine https://zoom.us/j/42");
  EXPECT_EQ(list[0].day, "2024-01-05");
  // 02:30 does not exist in Berlin that night: listed at 03:30 CEST instead of vanishing.
  EXPECT_EQ(list[2].start, ms(2024, 3, 31, 1, 30));
  EXPECT_EQ(dump_compact(calendar_entry_json(today)),
            R"({"id":"1","title":"Today at nine https://zoom.us/j/42","day":"2024-01-10","minutes":540,)"
            R"("start":1704873600000,"end":1704875400000,"allDay":false,"color":"blue","location":null,)"
            R"("joinUrl":"https://zoom.us/j/42","joinLabel":"Zoom","source":"local","sourceName":null,"readOnly":false})");
}

TEST(CalendarList, SubscribedOccurrencesAndSplitting) {
  SourceList sources = {{"cal-a", "Work", "https://w/", "purple", true},
                        {"cal-off", "Off", "https://o/", "blue", false}};
  OccurrenceCache cache = {
      {"cal-a",
       {
           {"t", "Timed", ms(2024, 1, 10, 13, 35, 50), ms(2024, 1, 10, 14), false, "Room", "https://meet.google.com/x-y-z"},
           {"one", "One day", ms(2024, 1, 11, 23), ms(2024, 1, 12, 23), true},
           {"three", "Three days", ms(2024, 1, 14, 23), ms(2024, 1, 17, 23), true},
           {"dst", "Across DST", ms(2024, 3, 29, 23), ms(2024, 4, 1, 22), true},  // 71 h, 3 local days
           {"long", "Long", ms(2024, 2, 1, 23), ms(2024, 3, 17, 23), true},
           {"neg", "Backwards", ms(2024, 1, 20, 23), ms(2024, 1, 19, 23), true},
       }},
      {"cal-off", {{"x", "Hidden", ms(2024, 1, 10, 9), ms(2024, 1, 10, 10), false}}},
      {"cal-gone", {{"y", "Orphan", ms(2024, 1, 10, 9), ms(2024, 1, 10, 10), false}}},
  };
  auto list = build_calendar_list({}, sources, cache, kNow, berlin());
  std::map<std::string, int> per_title;
  for (const auto& e : list) per_title[e.title]++;
  EXPECT_EQ(per_title, (std::map<std::string, int>{{"Timed", 1}, {"One day", 1}, {"Three days", 3},
                                                   {"Across DST", 3}, {"Long", 31}, {"Backwards", 1}}));
  const CalendarEntry& timed = list.front();
  EXPECT_EQ(timed.id, "cal-a:t:" + std::to_string(ms(2024, 1, 10, 13, 35, 50)));
  EXPECT_EQ(timed.minutes, 875u);  // 14:35:50 local
  EXPECT_EQ(timed.join_label, "Meet");
  EXPECT_EQ(timed.source_name, "Work");
  EXPECT_TRUE(timed.read_only);
  std::vector<std::string> three;
  for (const auto& e : list)
    if (e.title == "Three days") three.push_back(e.day + " " + e.id.substr(e.id.rfind(':')));
  EXPECT_EQ(three, (std::vector<std::string>{"2024-01-15 :0", "2024-01-16 :1", "2024-01-17 :2"}));
  std::vector<std::string> dst;
  for (const auto& e : list)
    if (e.title == "Across DST") dst.push_back(e.day);
  EXPECT_EQ(dst, (std::vector<std::string>{"2024-03-30", "2024-03-31", "2024-04-01"}));
}

TEST(CalendarList, SortOrder) {
  SourceList sources = {{"s", "S", "https://s/", "blue", true}};
  OccurrenceCache cache = {{"s",
                            {
                                {"b", "alpha", ms(2024, 1, 10, 8), ms(2024, 1, 10, 9), false},
                                {"a", "Alpha", ms(2024, 1, 10, 8), ms(2024, 1, 10, 9), false},
                                {"m", "Midnight", ms(2024, 1, 9, 23), ms(2024, 1, 10, 0), false},
                                {"d", "All day", ms(2024, 1, 9, 23), ms(2024, 1, 10, 23), true},
                            }}};
  LocalEventList events = {{"L", "Early local", 0, "blue", "2024-01-10"}};
  auto list = build_calendar_list(events, sources, cache, kNow, berlin());
  std::vector<std::string> titles;
  for (const auto& e : list) titles.push_back(e.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"All day", "Early local", "Midnight", "Alpha", "alpha"}));
}

TEST(CalendarList, NothingGivesAnEmptyArray) {
  EXPECT_TRUE(build_calendar_list({}, {}, {}, kNow, berlin()).empty());
}

std::string list_json(const std::vector<CalendarEntry>& list) {
  Json out = Json::array();
  for (const auto& e : list) out.push_back(calendar_entry_json(e));
  return dump_compact(out);
}

TEST(CalendarList, KeptListAnswersAsAFreshOneAndFollowsOtherProcesses) {
  testing::TempDir dir;
  CalendarFiles files([&] { return dir.path(); });
  CalendarFiles other([&] { return dir.path(); });  // another process on the same folder
  CalendarList kept(files);
  EXPECT_EQ(kept.reply(kNow, berlin()), "[]");

  // Local events and occurrences on equal keys: the local event first, as a list built afresh has it.
  ASSERT_TRUE(other.local_events.save({{"L", "Same", 540, "blue", "2024-01-10"}, {"M", "Today", 600, "blue", ""}}));
  ASSERT_TRUE(other.sources.save({{"s", "S", "https://s/", "blue", true}, {"t", "T", "https://t/", "red", true}}));
  ASSERT_TRUE(other.cache.save({{"s", {{"a", "Same", ms(2024, 1, 10, 8), ms(2024, 1, 10, 9), false},
                                       {"b", "Week", ms(2024, 1, 7, 23), ms(2024, 1, 14, 23), true}}},
                                {"t", {{"c", "Same", ms(2024, 1, 10, 8), ms(2024, 1, 10, 9), false}}}}));
  const auto fresh = [&] {
    return list_json(build_calendar_list(other.local_events.load(), other.sources.load(), other.cache.load(), kNow,
                                         berlin()));
  };
  EXPECT_EQ(kept.reply(kNow, berlin()), fresh());
  EXPECT_EQ(kept.reply(kNow, berlin()), fresh());
  // Today's local events follow the date; a subscription switched off elsewhere disappears.
  EXPECT_EQ(kept.reply(kNow + 86'400'000, berlin()),
            list_json(build_calendar_list(other.local_events.load(), other.sources.load(), other.cache.load(),
                                          kNow + 86'400'000, berlin())));
  ASSERT_TRUE(other.sources.update([](SourceList& l) { l[0].enabled = false; }));
  EXPECT_EQ(kept.reply(kNow, berlin()), fresh());
  EXPECT_EQ(JsonIn::parse(kept.reply(kNow, berlin())).size(), 3u);
  // Another zone gives other days.
  EXPECT_NE(kept.reply(kNow, ics::find_iana_zone("Pacific/Kiritimati")), fresh());
}

double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

TEST(CalendarList, RepliesAfterTheFirstOnlyCopyTheKeptList) {
  testing::TempDir dir;
  CalendarFiles files([&] { return dir.path(); });
  SourceList sources;
  OccurrenceCache cache;
  for (int s = 0; s < 3; ++s) {
    const std::string id = "cal-" + std::to_string(s);
    sources.push_back({id, "Feed " + id, "https://x/" + id, "blue", true});
    CacheEntry entry{id, {}};
    for (int i = 0; i < 2'000; ++i)
      entry.occurrences.push_back({"uid-" + std::to_string(i), "Tick", ms(2024, 1, 3) + i * 60'000LL,
                                   ms(2024, 1, 3) + i * 60'000LL + 60'000, false, "Room 1", "https://zoom.us/j/1"});
    cache.push_back(std::move(entry));
  }
  ASSERT_TRUE(files.sources.save(sources));
  ASSERT_TRUE(files.cache.save(cache));
  // This thread's CPU time, not the clock: a loaded machine slows both alike.
  CalendarList kept(files);
  double start = thread_cpu_ms();
  const std::string first = kept.reply(kNow, berlin());
  const double building = thread_cpu_ms() - start;
  // The quickest of five replies, each timed alone (not the comparison of its megabyte of text):
  // other processes on a busy machine slow a copy through memory more than the build.
  double copying = building;
  for (int i = 0; i < 5; ++i) {
    start = thread_cpu_ms();
    const std::string again = kept.reply(kNow, berlin());
    copying = std::min(copying, thread_cpu_ms() - start);
    EXPECT_EQ(again, first);
  }
  EXPECT_LT(copying * 5, building);
  EXPECT_EQ(JsonIn::parse(first).size(), 6'000u);
}

}  // namespace
}  // namespace quorvel

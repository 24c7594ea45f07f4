#pragma once
// The calendar list the page shows: local events and the cached occurrences of enabled
// subscriptions, all-day occurrences split per local day, sorted by day and time.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <date/date.h>

#include "calendar/calendar_files.hpp"
#include "common/json.hpp"

namespace date {
class time_zone;
}

namespace quorvel {

struct CalendarEntry {
  std::string id;
  std::string title;
  std::string day;  // "%Y-%m-%d"
  std::uint32_t minutes = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;
  bool all_day = false;
  std::string color;
  std::optional<std::string> location;
  std::optional<std::string> join_url;
  std::optional<std::string> join_label;
  std::string source;
  std::optional<std::string> source_name;
  bool read_only = false;
};

// A local event's day: "%Y-%m-%d" as the whole text (year up to four digits, month and day up to
// two, leading zeros optional) naming a real date; nothing otherwise.
std::optional<date::year_month_day> parse_event_day(std::string_view text);

// Nothing when the day does not parse as a date, minutes >= 1440, or the time is out of range.
std::optional<CalendarEntry> local_event_to_entry(const CalendarEvent& event, date::year_month_day today,
                                                  const date::time_zone* zone);
// n copies of `entry`, one per local day from `first_day`, ids suffixed ":<index>".
std::vector<CalendarEntry> split_all_day_entry(const CalendarEntry& entry, date::local_days first_day, int n);

std::vector<CalendarEntry> build_calendar_list(const LocalEventList& events, const SourceList& sources,
                                               const OccurrenceCache& cache, std::int64_t now_ms,
                                               const date::time_zone* zone);

Json calendar_entry_json(const CalendarEntry& entry);

// The calendar list kept between calls. The subscriptions' occurrences are turned into entries
// once, sorted by day, all-day first, start and title, each with its JSON text; they are built
// again only when a subscription file changed (written here, or by another process) or the local
// zone did. Local events are few and hang on today's date: they are built on every call and
// merged in. Thread-safe; the files are read on the calling thread, never the event loop's.
class CalendarList {
 public:
  explicit CalendarList(CalendarFiles& files) : files_(files) {}
  // The reply of "calendar_list": a compact JSON array of CalendarEntry.
  std::string reply(std::int64_t now_ms, const date::time_zone* zone);

 private:
  struct Row {
    std::string day;
    bool all_day = false;
    std::int64_t start = 0;
    std::string title;
    std::string json;
  };
  static Row row_of(const CalendarEntry& entry);

  CalendarFiles& files_;
  std::mutex mutex_;
  std::uint64_t sources_version_ = 0, cache_version_ = 0;
  const date::time_zone* zone_ = nullptr;
  bool built_ = false;
  std::vector<Row> subscribed_;
};

}  // namespace quorvel

#pragma once
// Expands a feed's events over a time window: recurrence rules (through libical's iterator, fed
// with wall-clock times of the zone the event repeats in), RDATE/EXDATE, overrides, cancellations.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ics/ics_reader.hpp"
#include "ics/ics_time.hpp"

namespace quorvel::ics {

// Instances a master event may yield inside the window, whatever its rules say.
inline constexpr std::size_t kMaxInstancesPerEvent = 730;

struct IcsOccurrence {
  std::string uid;
  std::string title;
  std::optional<std::string> location;
  std::optional<std::string> join_url;
  Instant start{};
  Instant end{};
  bool all_day = false;
};

// The work the recurrence rules may take: candidate steps per event and for the whole feed (a
// step of libical's iterator counts as several). Rules whose candidates are all filtered out or
// lie long before the window would otherwise be searched for minutes. An event that runs out of
// steps keeps the instances found so far; a refused start falls back to its DTSTART alone. Each
// event has its own steps, so one unusual rule cannot empty the rest of its feed; real events use
// a few thousand.
struct ExpansionLimits {
  long long steps_per_event = 250'000;
  long long steps_per_feed = 20'000'000;
};

// Sorted by start, then by title bytes; stable otherwise.
std::vector<IcsOccurrence> parse_and_expand_ics(std::string_view text, Instant window_start, Instant window_end,
                                                const date::time_zone* system_zone = system_time_zone(),
                                                const ExpansionLimits& limits = {});

// The same over an already read calendar.
std::vector<IcsOccurrence> expand_ics_calendar(const IcsCalendar& calendar, Instant window_start, Instant window_end,
                                               const date::time_zone* system_zone = system_time_zone(),
                                               const ExpansionLimits& limits = {});

// Appends the occurrence when [start, start + duration) overlaps (window_start, window_end).
void emit_occurrence_if_in_window(std::vector<IcsOccurrence>& out, const IcsEvent& event, Instant start,
                                  std::int64_t duration_seconds, bool all_day, Instant window_start,
                                  Instant window_end);

}  // namespace quorvel::ics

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

// Sorted by start, then by title bytes; stable otherwise.
std::vector<IcsOccurrence> parse_and_expand_ics(std::string_view text, Instant window_start, Instant window_end,
                                                const date::time_zone* system_zone = system_time_zone());

// The same over an already read calendar.
std::vector<IcsOccurrence> expand_ics_calendar(const IcsCalendar& calendar, Instant window_start, Instant window_end,
                                               const date::time_zone* system_zone = system_time_zone());

// Appends the occurrence when [start, start + duration) overlaps (window_start, window_end).
void emit_occurrence_if_in_window(std::vector<IcsOccurrence>& out, const IcsEvent& event, Instant start,
                                  std::int64_t duration_seconds, bool all_day, Instant window_start,
                                  Instant window_end);

}  // namespace quorvel::ics

#pragma once
// Expands a feed's events over a time window: recurrence rules (repeating in wall-clock time of
// the zone DTSTART is written in), RDATE/EXDATE, overrides, cancellations.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ics/ics_reader.hpp"
#include "ics/ics_time.hpp"
#include "ics/recurrence.hpp"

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

// Bounds on one feed's expansion. A recurring event may take up to `steps_per_event` steps (about
// a day, period or grid point looked at, or an instance found); one that runs out keeps the
// instances found so far. The feed's `steps_per_feed` are shared out evenly: each recurring event
// may take what is left divided by the recurring events still to come, so no event is starved by
// those before it however costly they are. Of the occurrences found, at most `max_occurrences`
// taking about `max_bytes` are kept: the nearest to `nearest_to` (window start when absent).
struct ExpansionLimits {
  long long steps_per_event = 400'000;
  long long steps_per_feed = 40'000'000;
  std::size_t max_occurrences = std::numeric_limits<std::size_t>::max();
  std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
  std::optional<Instant> nearest_to;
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

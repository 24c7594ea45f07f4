#pragma once
// A downloaded feed turned into the occurrences the calendar stores for its subscription.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "calendar/calendar_files.hpp"

namespace date {
class time_zone;
}

namespace quorvel {

// The calendar window around `now_ms`: from seven days before to sixty days after.
inline constexpr std::int64_t kWindowBeforeSeconds = 604'800;
inline constexpr std::int64_t kWindowAfterSeconds = 5'184'000;

// What one subscription may store: its occurrences nearest to now, at most this many taking
// about this much room. Real calendars stay far below; a feed of every-minute rules would
// otherwise store hundreds of thousands, which the calendar list then carries on every call.
inline constexpr std::size_t kMaxOccurrencesPerFeed = 5'000;
inline constexpr std::size_t kMaxOccurrenceBytesPerFeed = 4u << 20;

// Occurrences of the feed's events overlapping the window, in the expansion's order, bounded as
// above. Occurrences whose times do not fit in Unix milliseconds are left out.
std::vector<CachedOccurrence> expand_calendar_window(std::string_view feed_text, std::int64_t now_ms);

// Cuts a stored list down to the bounds above, keeping the occurrences nearest to `now_ms` in
// their order; true when it cut any (a cache written before the bounds existed).
bool keep_nearest_occurrences(std::vector<CachedOccurrence>& occurrences, std::int64_t now_ms);
std::vector<CachedOccurrence> expand_calendar_window(std::string_view feed_text, std::int64_t now_ms,
                                                     const date::time_zone* system_zone);

}  // namespace quorvel

#pragma once
// Subscribing to calendar feeds: adding (link check, first download, name), removing, toggling.
#include <string>
#include <string_view>

#include "calendar/calendar_files.hpp"
#include "calendar/feed_download.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"

namespace quorvel {

// "webcal://" becomes "https://"; "https://" stays as typed; anything else is refused with the
// sentence the user sees.
Result<std::string> normalize_calendar_link(std::string_view url);

// The first "X-WR-CALNAME:" line's value, trimmed; empty when there is none or it is blank.
std::string calendar_name_from_feed(std::string_view feed_text);

// A Unix-ms stamp for a new id: the clock's reading, moved past the last stamp handed out so two
// records made in the same millisecond still get different ids. Thread-safe.
std::int64_t unique_id_ms(const Clock& clock);

// Refuses a link already subscribed, also one added here or by another process during the
// download; a failed write answers calendar_write_refusal and leaves both files as they were.
Result<SourceSummary> calendar_add_source(CalendarFiles& files, const FeedDownloader& download, const Clock& clock,
                                          std::string_view name, std::string_view url, std::string_view color);
// Both refuse with calendar_write_refusal when the list could not be written.
Status calendar_remove_source(CalendarFiles& files, const std::string& id);
Status calendar_toggle_source(CalendarFiles& files, const std::string& id, bool enabled);

}  // namespace quorvel

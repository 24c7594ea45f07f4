#pragma once
// Reads the text of one calendar feed into its events and the fixed offsets its VTIMEZONEs declare.
// Never fails: what cannot be used is skipped.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ics/ics_time.hpp"

namespace quorvel::ics {

struct IcsEvent {
  std::string uid;
  std::string summary;
  std::optional<std::string> location;
  std::optional<std::string> description;
  std::optional<std::string> url;
  std::optional<std::string> conference_url;
  std::optional<IcsTimeValue> dtstart;
  std::optional<IcsTimeValue> dtend;
  std::optional<IcsTimeValue> recurrence_id;
  std::optional<IcsDuration> duration;
  std::vector<std::string> rrules;
  std::vector<IcsTimeValue> rdates;
  std::vector<IcsTimeValue> exdates;
  bool cancelled = false;
};

struct IcsCalendar {
  std::vector<IcsEvent> events;  // in the order of their END:VEVENT lines
  VtimezoneOffsets vtimezone_offsets;
};

// `text` is the feed as downloaded (bytes). A leading byte-order mark is ignored; folded lines are
// joined on the bytes, and the texts kept are then made valid UTF-8.
IcsCalendar read_ics_calendar(std::string_view text);

std::string unescape_ics_text(std::string_view text);
bool is_cancelled_status(std::string_view status);
std::vector<IcsTimeValue> parse_ics_date_list(std::string_view value, const IcsParams& params);

}  // namespace quorvel::ics

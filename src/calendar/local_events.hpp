#pragma once
// Local events: a title at a minute of a day, kept in "calendar.json".
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "calendar/calendar_files.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"

namespace quorvel {

inline constexpr std::array<const char*, 4> LOCAL_EVENT_PALETTE = {"blue", "orange", "yellow", "purple"};

// Appends a new event (colour by the number of events before it, minutes clamped to 1439, day
// trimmed and written as YYYY-MM-DD, empty for today) and returns it. Refuses a day that is not a
// real "%Y-%m-%d" date (year 0 included), and
// answers calendar_write_refusal when the file could not be written (nothing is added then).
Result<CalendarEvent> calendar_add(CalendarFiles& files, const Clock& clock, std::string_view title,
                                   std::uint32_t minutes, const std::optional<std::string>& day);
// Removes every event with that id; the file is rewritten either way. Refuses like calendar_add.
Status calendar_remove(CalendarFiles& files, const std::string& id);

}  // namespace quorvel

/*
 * Adds and removes local events by rewriting the local event list through its update callback, and
 * turns any write failure into calendar_write_refusal's sentence.
 */
#include "calendar/local_events.hpp"

#include <algorithm>
#include <cstdio>

#include "calendar/calendar_list.hpp"
#include "calendar/subscriptions.hpp"
#include "ics/unicode_space.hpp"

namespace quorvel {

Result<CalendarEvent> calendar_add(CalendarFiles& files, const Clock& clock, std::string_view title,
                                   std::uint32_t minutes, const std::optional<std::string>& day) {
  CalendarEvent event;
  event.title = std::string(ics::trim_unicode_space(title));
  event.minutes = std::min<std::uint32_t>(minutes, 1439);
  event.day = day ? std::string(ics::trim_unicode_space(*day)) : std::string();
  if (!event.day.empty()) {
    // Stored in its one form, so that days compare as text; there is no year 0.
    const auto ymd = parse_event_day(event.day);
    if (!ymd || ymd->year() == date::year{0})
      return fail("The day must be a real date written as year-month-day, such as 2025-03-14.");
    // The parsed day is written back with padding: "2025-3-4" is stored as "2025-03-04", and a
    // year of 25 as "0025".
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd->year()),
                  static_cast<unsigned>(ymd->month()), static_cast<unsigned>(ymd->day()));
    event.day = text;
  }
  // The id starts at the clock's unique millisecond and is raised past every id already in the
  // list. The check is made inside update, so events added meanwhile by other processes are seen.
  std::int64_t id_ms = unique_id_ms(clock);
  Status saved = files.local_events.update([&](LocalEventList& list) {
    // Another process may have made an event in the same millisecond.
    while (std::any_of(list.begin(), list.end(), [&](const CalendarEvent& e) { return e.id == std::to_string(id_ms); }))
      ++id_ms;
    event.id = std::to_string(id_ms);
    // The colour cycles through the palette by the number of events already stored: with 5 events
    // the index is 5 % 4 = 1, orange.
    event.color = LOCAL_EVENT_PALETTE[list.size() % LOCAL_EVENT_PALETTE.size()];
    list.push_back(event);
  });
  if (!saved) return fail(calendar_write_refusal(saved.error()));
  return event;
}

Status calendar_remove(CalendarFiles& files, const std::string& id) {
  Status saved = files.local_events.update(
      [&](LocalEventList& list) { std::erase_if(list, [&](const CalendarEvent& e) { return e.id == id; }); });
  if (!saved) return fail(calendar_write_refusal(saved.error()));
  return {};
}

}  // namespace quorvel

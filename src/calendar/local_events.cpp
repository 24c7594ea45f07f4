#include "calendar/local_events.hpp"

#include <algorithm>

#include "calendar/subscriptions.hpp"
#include "ics/unicode_space.hpp"

namespace quorvel {

CalendarEvent calendar_add(CalendarFiles& files, const Clock& clock, std::string_view title, std::uint32_t minutes,
                           const std::optional<std::string>& day) {
  CalendarEvent event;
  event.title = std::string(ics::trim_unicode_space(title));
  event.id = std::to_string(unique_id_ms(clock));
  event.minutes = std::min<std::uint32_t>(minutes, 1439);
  event.day = day ? std::string(ics::trim_unicode_space(*day)) : std::string();
  (void)files.local_events.update([&](LocalEventList& list) {
    event.color = LOCAL_EVENT_PALETTE[list.size() % LOCAL_EVENT_PALETTE.size()];
    list.push_back(event);
  });
  return event;
}

void calendar_remove(CalendarFiles& files, const std::string& id) {
  (void)files.local_events.update(
      [&](LocalEventList& list) { std::erase_if(list, [&](const CalendarEvent& e) { return e.id == id; }); });
}

}  // namespace quorvel

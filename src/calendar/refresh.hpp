#pragma once
// Background refresh of the subscribed calendars: a pass downloads every enabled subscription in
// turn and records each outcome; a thread runs a pass every five minutes (sooner after a sleep).
#include <cstdint>
#include <memory>

#include "calendar/calendar_files.hpp"
#include "calendar/feed_download.hpp"
#include "common/clock.hpp"
#include "common/result.hpp"
#include "platform/events.hpp"

namespace quorvel {

// One pass over the subscriptions. Each outcome is written under the sources lock onto the
// subscription as it is then (so a remove, toggle or add made meanwhile stays); a download that
// fails, or whose occurrences cannot be written, becomes the subscription's error, and its last
// stored download stays as it was. An error that cannot be written either is kept in memory
// (CalendarFiles::keep_unsaved_error). True when anything the page shows changed.
bool refresh_all_calendar_sources(CalendarFiles& files, const FeedDownloader& download, const Clock& clock);

// When the refresh thread runs a pass: more than 90 s since the previous tick (the machine slept
// or the clock jumped) or at least 300 s since the last pass. Times are wall-clock Unix ms.
class RefreshSchedule {
 public:
  explicit RefreshSchedule(std::int64_t started_ms) : previous_tick_(started_ms) {}
  bool pass_due(std::int64_t now_ms) const {
    return now_ms - previous_tick_ > 90'000 || now_ms - last_pass_ >= 300'000;
  }
  void pass_finished(std::int64_t now_ms) { last_pass_ = now_ms; }
  void tick_finished(std::int64_t tick_started_ms) { previous_tick_ = tick_started_ms; }
  std::int64_t last_pass() const { return last_pass_; }

 private:
  std::int64_t previous_tick_;
  std::int64_t last_pass_ = 0;
};

// One tick of the refresh thread: a pass when due and there is at least one subscription, then
// "calendar-updated" when the pass changed something.
void run_calendar_refresh_tick(RefreshSchedule& schedule, CalendarFiles& files, const FeedDownloader& download,
                               const Clock& clock, EventSink& events);

// Starts the refresh thread (20 s ticks, for the life of the process) over the process-wide files
// once per process; later calls do nothing. Fails with "failed to spawn thread: <reason>" when the
// system cannot start it. Thread-safe.
Status start_calendar_refresh_thread(std::shared_ptr<EventSink> events);

}  // namespace quorvel

#include "calendar/refresh.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "calendar/occurrences.hpp"
#include "common/thread_pool.hpp"

namespace quorvel {

bool refresh_all_calendar_sources(CalendarFiles& files, const FeedDownloader& download, const Clock& clock) {
  bool changed = false;
  for (const Source& snapshot : files.sources.load()) {
    if (!snapshot.enabled) continue;
    auto outcome = download(snapshot.url);
    std::vector<CachedOccurrence> occurrences;
    if (outcome) occurrences = expand_calendar_window(*outcome, static_cast<std::int64_t>(clock.unix_ms()));

    // Under the subscriptions' lock: the subscription as it is now (here or in another process).
    files.with_subscriptions_locked([&] {
      const SourceList now = files.sources.load();
      const auto current = std::find_if(now.begin(), now.end(), [&](const Source& s) { return s.id == snapshot.id; });
      if (current == now.end()) return;  // removed during the download: drop the outcome

      std::string sentence;
      if (outcome) {
        const std::uint64_t count = occurrences.size();
        // The occurrences and the sync that counts them are written together or not at all.
        const Status stored = files.change_subscriptions([&](SourceList& list, OccurrenceCache& cache) -> Status {
          std::erase_if(cache, [&](const CacheEntry& e) { return e.source_id == snapshot.id; });
          cache.push_back({snapshot.id, std::move(occurrences)});
          for (Source& s : list) {
            if (s.id != snapshot.id) continue;
            s.count = count;
            s.last_sync = static_cast<std::int64_t>(clock.unix_ms());
            s.error.reset();
          }
          return {};
        });
        if (stored) {
          files.forget_unsaved_error(snapshot.id);
          changed = true;
          return;
        }
        // A download that cannot be kept (a full or read-only disk) is shown as such; the last
        // stored one stays.
        sentence = calendar_write_refusal(stored.error());
      } else {
        sentence = outcome.error();
      }
      // A failure is the subscription's error; its last good download stays.
      if (files.shown_error(*current) != sentence) changed = true;
      const Status noted = files.sources.update([&](SourceList& list) {
        for (Source& s : list)
          if (s.id == snapshot.id) s.error = sentence;
      });
      // Where not even the error can be written, this process still shows it.
      if (noted) files.forget_unsaved_error(snapshot.id);
      else files.keep_unsaved_error(*current, sentence);
    });
  }
  return changed;
}

void run_calendar_refresh_tick(RefreshSchedule& schedule, CalendarFiles& files, const FeedDownloader& download,
                               const Clock& clock, EventSink& events) {
  const auto now = static_cast<std::int64_t>(clock.unix_ms());
  if (schedule.pass_due(now) && !files.sources.load().empty()) {
    if (refresh_all_calendar_sources(files, download, clock)) (void)events.emit("calendar-updated", Json(nullptr));
    schedule.pass_finished(static_cast<std::int64_t>(clock.unix_ms()));
  }
  schedule.tick_finished(now);
}

namespace {

// Stands in when no sink was given: the passes still run, their announcements go nowhere.
class DroppingSink final : public EventSink {
 public:
  Status emit(std::string_view, const Json&) override { return {}; }
};

}  // namespace

Status start_calendar_refresh_thread(std::shared_ptr<EventSink> events) {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return {};
  if (!events) events = std::make_shared<DroppingSink>();
  try {
    std::thread([events = std::move(events)] {
      const Clock& clock = system_clock();
      RefreshSchedule schedule(static_cast<std::int64_t>(clock.unix_ms()));
      const FeedDownloader download = [](const std::string& url) { return download_calendar_feed(url); };
      while (true) {
        (void)run_loop_step([&] { run_calendar_refresh_tick(schedule, calendar_files(), download, clock, *events); });
        std::this_thread::sleep_for(std::chrono::seconds(20));
      }
    }).detach();
  } catch (const std::system_error& e) {
    started = false;  // nothing runs: a later start may try again
    return fail(std::string("failed to spawn thread: ") + e.what());
  }
  return {};
}

}  // namespace quorvel

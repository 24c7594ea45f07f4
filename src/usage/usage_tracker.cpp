#include "usage/usage_tracker.hpp"

#include "common/thread_pool.hpp"
#include <chrono>
#include <system_error>
#include <thread>

namespace quorvel {

void usage_tracker_tick(UsageStoreSlot& slot, const DesktopObserver& observe) {
  const auto tracking = slot.with_store([](UsageStore& store) { return store.enabled && !store.paused; });
  if (!tracking) return;
  TrackerObservation seen;
  if (*tracking) seen = observe();

  // A session or live row that could not be written is let go: the next tick carries on, and a
  // live row lost with a failed commit is inserted again.
  (void)slot.with_store([&](UsageStore& store) {
    const std::int64_t now = store.time().now_secs();
    if (!store.enabled || store.paused) {
      (void)usage_record_all(store, usage_close_for_pause(store));
      (void)usage_record_all(store, usage_observe_foreground(store, now, 0, std::nullopt));
      return true;
    }
    // The gap rule first: after a sleep the session ends at the last tick that saw it, before
    // the midnight split could stretch it over the sleeping hours.
    (void)usage_record_all(store, usage_close_after_gap(store, now));
    (void)usage_record_all(store, usage_split_at_midnight(store, now));
    // Switched on between the two looks: this tick has no sample and only keeps time.
    const TrackerObservation current = *tracking ? seen : TrackerObservation{};
    if (current.unknown_window_in_front || current.app_window_left)
      (void)usage_record_all(store, usage_end_open_session(store, now));
    (void)usage_record_all(store, usage_observe_foreground(store, now, current.idle_secs, current.sample));
    usage_write_live_row(store, now);
    return true;
  });
}

void usage_tracker_thread(UsageStoreSlot& slot, std::shared_ptr<DesktopConnector> connector,
                          std::shared_ptr<Processes> processes) {
  std::unique_ptr<Desktop> desktop;
  ForegroundMemory memory;
  const DesktopObserver observe = [&]() -> TrackerObservation {
    if (!desktop && connector) desktop = connector->connect();
    if (!desktop || !processes) return {};
    return observe_desktop(*desktop, *processes, memory);
  };
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    if (!slot.installed()) continue;
    try {
      usage_tracker_tick(slot, observe);
    } catch (...) {
      // The slot has marked the store unusable; later ticks skip it.
    }
  }
}

Status start_usage_tracker_thread(UsageStoreSlot& slot, std::shared_ptr<DesktopConnector> desktop,
                                  std::shared_ptr<Processes> processes) {
  try {
    std::thread([&slot, desktop = std::move(desktop), processes = std::move(processes)]() mutable {
      name_this_thread("usage-track");
      usage_tracker_thread(slot, std::move(desktop), std::move(processes));
    }).detach();
  } catch (const std::system_error& e) {
    return fail(std::string("failed to spawn thread: ") + e.what());
  }
  return {};
}

}  // namespace quorvel

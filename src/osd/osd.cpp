/*
 * Reports volume and brightness changes made outside the program as "osd" events. OsdWatcher owns
 * a thread, started on the first switch-on and kept until destruction, that waits one kOsdTick per
 * round and then runs OsdTracker::tick, which compares fresh readings with remembered baselines.
 * Switching off clears the baselines, so the first reading after switching on only sets them
 * again.
 */
#include "osd/osd.hpp"

#include "common/thread_pool.hpp"
#include "audio/endpoints.hpp"

namespace quorvel {

Json osd_payload_json(const OsdPayload& payload) {
  Json out = Json::object();
  out["kind"] = payload.kind;
  out["value"] = payload.value;
  out["muted"] = payload.muted;
  return out;
}

// A change is reported only against an existing baseline and when the own-change slot does not
// suppress it at `now`. ticks_ counts every call, even without a volume reading; brightness is
// read on every fourth, which stays regular across the 8-bit wrap because 256 is a multiple of 4.
std::vector<OsdPayload> OsdTracker::tick(AudioEndpoints& audio, const OwnChangeSlot& own,
                                         std::chrono::steady_clock::time_point now,
                                         const BrightnessReader& read_brightness) {
  std::vector<OsdPayload> changes;
  if (std::optional<float> scalar = audio.volume_scalar()) {
    const VolumeSeen seen{volume_percent(*scalar), muted_or_false(audio.is_muted(AudioDirection::Render))};
    if (volume_ && (volume_->percent != seen.percent || volume_->muted != seen.muted) &&
        !own.suppressed(OwnChangeKind::Volume, now))
      changes.push_back({"volume", seen.percent, seen.muted});
    // The baseline follows an own change too, so its echo is never shown later.
    volume_ = seen;
  }
  ++ticks_;
  if (ticks_ % 4 != 0 || !read_brightness) return changes;
  if (std::optional<std::uint32_t> brightness = read_brightness()) {
    if (brightness_ && *brightness_ != *brightness && !own.suppressed(OwnChangeKind::Brightness, now))
      changes.push_back({"brightness", *brightness, false});
    brightness_ = brightness;
  }
  return changes;
}

void OsdTracker::clear() {
  volume_.reset();
  brightness_.reset();
}

OsdWatcher::OsdWatcher(std::shared_ptr<AudioEndpoints> audio, std::shared_ptr<EventSink> events, OwnChangeSlot& own,
                       const Clock& clock, BrightnessReader read_brightness)
    : audio_(std::move(audio)),
      events_(std::move(events)),
      own_(own),
      clock_(clock),
      read_brightness_(std::move(read_brightness)) {}

// stopping_ is set under wake_mutex_ so a waiting run() cannot check its predicate between the
// store and the notify; a watcher never started has no joinable thread.
OsdWatcher::~OsdWatcher() {
  {
    std::lock_guard lock(wake_mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void OsdWatcher::set_enabled(bool enabled) {
  {
    // Under the lock so a watcher about to wait for the switch cannot miss it.
    std::lock_guard lock(wake_mutex_);
    enabled_.store(enabled, std::memory_order_relaxed);
  }
  wake_.notify_all();
  // The thread is created at most once; switching off later leaves it alive, waiting in run().
  if (enabled) std::call_once(started_flag_, [this] {
      thread_ = std::thread([this] {
        name_this_thread("osd-watch");
        run();
      });
      started_.store(true);
    });
}

bool OsdWatcher::started() const { return started_.load(); }

void OsdWatcher::run() {
  OsdTracker tracker;
  for (;;) {
    {
      std::unique_lock lock(wake_mutex_);
      if (!enabled_.load(std::memory_order_relaxed)) {
        // Switched off: nothing is polled until it is switched on again.
        tracker.clear();
        wake_.wait(lock, [this] { return stopping_ || enabled_.load(std::memory_order_relaxed); });
      }
      // True only when stopping, which also ends a thread that the destructor woke from the
      // switch-off wait.
      if (wake_.wait_for(lock, kOsdTick, [this] { return stopping_; })) return;
    }
    // The switch may have gone off during the tick wait; looping back clears the baselines before
    // waiting again.
    if (!enabled_.load(std::memory_order_relaxed)) continue;
    // Without an audio port there is nothing to watch; brightness alone still is.
    struct NoAudio final : AudioEndpoints {
      MuteReading is_muted(AudioDirection) override { return MuteReading::Unavailable; }
      std::optional<float> volume_scalar() override { return std::nullopt; }
      bool set_mute(AudioDirection, AudioRole, bool) override { return false; }
      bool set_volume_scalar(float) override { return false; }
    } no_audio;
    // NoAudio lives for this round only; its empty volume reading makes tick() leave the volume
    // baseline untouched.
    AudioEndpoints& audio = audio_ ? *audio_ : no_audio;
    (void)run_loop_step([&] {
      for (const OsdPayload& change : tracker.tick(audio, own_, clock_.monotonic(), read_brightness_))
        if (events_) (void)events_->emit("osd", osd_payload_json(change));
    });
  }
}

}  // namespace quorvel

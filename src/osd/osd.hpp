#pragma once
// The on-screen indicator: while it is on, a watcher polls the volume every 120 ms and the
// brightness every fourth tick, and tells the page about changes the program did not make itself.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/own_change.hpp"
#include "common/clock.hpp"
#include "common/json.hpp"
#include "platform/audio.hpp"
#include "platform/events.hpp"

namespace quorvel {

inline constexpr std::chrono::milliseconds kOsdTick{120};

struct OsdPayload {
  std::string kind;  // "volume" or "brightness"
  std::uint32_t value = 0;
  bool muted = false;  // always false for "brightness"
};

// {"kind":..,"value":..,"muted":..}
Json osd_payload_json(const OsdPayload& payload);

using BrightnessReader = std::function<std::optional<std::uint32_t>()>;

// What the watcher remembers between ticks. The first reading after switching on only sets a
// baseline, so switching on never shows anything by itself.
class OsdTracker {
 public:
  // One enabled tick at `now`: the changes to show, volume first.
  std::vector<OsdPayload> tick(AudioEndpoints& audio, const OwnChangeSlot& own,
                               std::chrono::steady_clock::time_point now, const BrightnessReader& read_brightness);
  // A tick while switched off: both baselines are forgotten; the tick counter stays.
  void clear();

 private:
  struct VolumeSeen {
    std::uint32_t percent;
    bool muted;
  };
  std::optional<VolumeSeen> volume_;
  std::optional<std::uint32_t> brightness_;
  std::uint8_t ticks_ = 0;  // wraps; counts enabled ticks only
};

// The switch and the watcher thread, started the first time the indicator is turned on. While
// switched off the thread waits for the switch instead of ticking. Thread-safe.
class OsdWatcher {
 public:
  OsdWatcher(std::shared_ptr<AudioEndpoints> audio, std::shared_ptr<EventSink> events, OwnChangeSlot& own,
             const Clock& clock, BrightnessReader read_brightness);
  // Ends the thread (the process's own watcher is never ended).
  ~OsdWatcher();
  OsdWatcher(const OsdWatcher&) = delete;
  OsdWatcher& operator=(const OsdWatcher&) = delete;

  void set_enabled(bool enabled);
  bool started() const;

 private:
  void run();

  std::shared_ptr<AudioEndpoints> audio_;
  std::shared_ptr<EventSink> events_;
  OwnChangeSlot& own_;
  const Clock& clock_;
  BrightnessReader read_brightness_;
  std::atomic<bool> enabled_{false};
  std::once_flag started_flag_;
  std::atomic<bool> started_{false};
  std::thread thread_;
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace quorvel

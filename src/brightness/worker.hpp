#pragma once
// The brightness worker: one thread that alone owns the brightness backend. Other threads queue
// requests; the worker answers every reading in order and then applies only the last set of each
// burst, so a dragged slider costs one hardware write per wake-up.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "brightness/backend.hpp"
#include "common/clock.hpp"

namespace quorvel {

using BrightnessOpener = std::function<std::unique_ptr<BrightnessSession>()>;

inline constexpr std::chrono::milliseconds kBrightnessReplyWait{1500};
inline constexpr std::chrono::seconds kBackendReopenAfter{30};

// The thread starts on the first request; no hardware is touched before. Thread-safe.
class BrightnessWorker {
 public:
  BrightnessWorker(BrightnessOpener open, const Clock& clock,
                   std::chrono::milliseconds reply_wait = kBrightnessReplyWait);
  // Ends the thread after the requests already queued (the process's own worker is never ended).
  ~BrightnessWorker();
  BrightnessWorker(const BrightnessWorker&) = delete;
  BrightnessWorker& operator=(const BrightnessWorker&) = delete;

  // The current brightness percent, or none when no path gives one or the worker did not answer
  // within the reply wait, measured on `clock` (a later answer is dropped).
  std::optional<std::uint32_t> query_brightness_percent();
  // Queues a set of min(percent, 100) and returns at once.
  void request_set(std::uint32_t percent);
  // How many requests (readings and sets) have been queued so far; tests wait on it to know a
  // request from another thread is in the queue.
  std::uint64_t requests_queued() const;

 private:
  struct State;
  void ensure_started();
  std::shared_ptr<State> state_;
  std::once_flag started_;
  std::thread thread_;
  std::chrono::milliseconds reply_wait_;
};

}  // namespace quorvel

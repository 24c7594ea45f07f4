#pragma once
// A gate that threads wait at until the test opens it. Waiting gives up after a bound, so a
// fault cannot hang the run; the bound is long, since a loaded machine may take seconds to get the
// test's thread to the opening.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quorvel::testing {

class Gate {
 public:
  explicit Gate(std::chrono::milliseconds limit = std::chrono::seconds(60)) : limit_(limit) {}

  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // True once the gate is open; false when the bound passed first.
  bool wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit_, [&] { return open_; });
  }

 private:
  std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace quorvel::testing

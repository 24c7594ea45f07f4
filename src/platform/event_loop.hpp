#pragma once
#include <functional>

namespace quorvel {

// The main thread's event loop, seen from other threads.
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Thread-safe. Queues `task` to run on the main thread after the current event; false when the
  // loop no longer takes tasks (it is shutting down).
  virtual bool post(std::function<void()> task) = 0;
};

}  // namespace quorvel

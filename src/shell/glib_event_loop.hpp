#pragma once
// The EventLoop port over the GLib default main context.
#include <atomic>
#include <functional>
#include <thread>

#include "platform/event_loop.hpp"

namespace quorvel {

class GlibEventLoop final : public EventLoop {
 public:
  // Call on the main thread: that thread is remembered as the one that runs the tasks.
  GlibEventLoop();

  // Thread-safe. The task runs from an idle source of default priority, so always after the
  // current event, also when posted from the main thread itself.
  bool post(std::function<void()> task) override;

  // From now on post() refuses (the loop is shutting down). Thread-safe.
  void close() { open_.store(false); }
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

 private:
  std::atomic<bool> open_{true};
  std::thread::id main_thread_;
};

}  // namespace quorvel

/*
 * Every Sender and the Receiver share one State through shared_ptr, so the queue lives as long as
 * any end does; send appends under the mutex and wakes the receiver after letting go of it.
 */
#pragma once
// An unbounded first-in, first-out queue with any number of senders and one receiver.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

template <class T>
class Channel {
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : state_(std::move(s)) {}
    // Thread-safe.
    void send(T item) const {
      {
        std::lock_guard lock(state_->mutex);
        state_->items.push_back(std::move(item));
      }
      state_->ready.notify_one();
    }

   private:
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> s) : state_(std::move(s)) {}
    // Waits at most `timeout` for the next item.
    std::optional<T> receive_for(std::chrono::milliseconds timeout) {
      std::unique_lock lock(state_->mutex);
      // The predicate covers spurious wakeups and items sent before the wait began; nullopt means
      // the queue was still empty when the timeout ran out.
      if (!state_->ready.wait_for(lock, timeout, [&] { return !state_->items.empty(); })) return std::nullopt;
      T item = std::move(state_->items.front());
      state_->items.pop_front();
      return item;
    }
    // A zero timeout checks the queue once without waiting.
    std::optional<T> try_receive() { return receive_for(std::chrono::milliseconds(0)); }

   private:
    std::shared_ptr<State> state_;
  };

  // Copies of the returned Sender feed the same queue.
  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace quorvel

/*
 * Lets tests set wall and monotonic time to one value that they fix or shift by hand.
 */
#pragma once
#include <atomic>
#include <cstdint>

#include "common/clock.hpp"

namespace quorvel::testing {

// A wall clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t ms) : ms_(ms) {}
  std::uint64_t unix_ms() const override { return ms_.load(); }
  std::chrono::steady_clock::time_point monotonic() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms_.load()));
  }
  void set(std::uint64_t ms) { ms_ = ms; }
  // A negative step wraps in unsigned arithmetic into a subtraction: advance(-1000) from 5000
  // reads 4000.
  void advance(std::int64_t ms) { ms_ += static_cast<std::uint64_t>(ms); }

 private:
  std::atomic<std::uint64_t> ms_;
};

}  // namespace quorvel::testing

#pragma once
// Time sources. Anything that waits or stamps takes a Clock so tests can drive time by hand.
#include <chrono>
#include <cstdint>

namespace quorvel {

// Current wall-clock time as whole Unix milliseconds; 0 for a clock set before 1970.
// Two readings within the same millisecond give the same value. Thread-safe.
std::uint64_t unix_now_ms();
// The same conversion for a given reading: truncated to the millisecond, 0 before 1970.
std::uint64_t unix_ms_at(std::chrono::system_clock::time_point reading);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t unix_ms() const = 0;                        // wall clock
  virtual std::chrono::steady_clock::time_point monotonic() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::uint64_t unix_ms() const override { return unix_now_ms(); }
  std::chrono::steady_clock::time_point monotonic() const override { return std::chrono::steady_clock::now(); }
};

// Shared instance for production wiring.
const Clock& system_clock();

}  // namespace quorvel

#include "common/clock.hpp"

namespace quorvel {

std::uint64_t unix_ms_at(std::chrono::system_clock::time_point reading) {
  using namespace std::chrono;
  const auto since_epoch = reading.time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  // duration_cast truncates toward zero, which for a non-negative value is truncation.
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(since_epoch).count());
}

std::uint64_t unix_now_ms() { return unix_ms_at(std::chrono::system_clock::now()); }

const Clock& system_clock() {
  // Never destroyed: background threads keep reading it while the process exits.
  static const SystemClock* const clock = new SystemClock();
  return *clock;
}

}  // namespace quorvel

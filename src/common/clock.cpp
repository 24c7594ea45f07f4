#include "common/clock.hpp"

namespace quorvel {

std::uint64_t unix_now_ms() {
  using namespace std::chrono;
  const auto since_epoch = system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(since_epoch).count());
}

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace quorvel

#pragma once
// When the page's web process ends (a crash, the out-of-memory killer, a kill), the page is loaded
// again; a page that keeps ending is loaded again ever later, so it cannot spin. Pure: times come
// from the caller.
#include <chrono>
#include <cstdint>
#include <deque>

namespace quorvel {

class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;
  // Ends within this span count together; a page that lived this long is well again.
  static constexpr std::chrono::seconds kWindow{60};
  // This many ends within the window start the back-off.
  static constexpr std::size_t kEndsBeforeBackOff = 3;
  static constexpr std::chrono::seconds kFirstBackOff{2};
  static constexpr std::chrono::seconds kLongestBackOff{60};

  // `started`: when the first page began loading.
  explicit PageRestarts(Clock::time_point started) : loaded_at_(started) {}

  // The page's process ended at `now`: how long to wait before loading the page again (zero: at
  // once). Assumes the page is loaded when that wait is over.
  Clock::duration on_end(Clock::time_point now);

 private:
  std::deque<Clock::time_point> ends_;  // within the window
  Clock::time_point loaded_at_;
  std::uint32_t level_ = 0;  // back-offs in a row
};

}  // namespace quorvel

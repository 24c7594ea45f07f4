#include "shell/page_restarts.hpp"

#include <algorithm>

namespace quorvel {

PageRestarts::Clock::duration PageRestarts::on_end(Clock::time_point now) {
  // A page that lived a whole window was well: its end starts the count afresh.
  if (now - loaded_at_ >= kWindow) level_ = 0;
  while (!ends_.empty() && now - ends_.front() >= kWindow) ends_.pop_front();
  ends_.push_back(now);

  Clock::duration wait = Clock::duration::zero();
  if (level_ > 0 || ends_.size() >= kEndsBeforeBackOff) {
    // Doubling from the first back-off; the shift is capped long before it could overflow.
    const auto doubled = kFirstBackOff * (std::int64_t{1} << std::min<std::uint32_t>(level_, 16));
    wait = std::min<Clock::duration>(doubled, kLongestBackOff);
    ++level_;
  }
  loaded_at_ = now + wait;
  return wait;
}

}  // namespace quorvel

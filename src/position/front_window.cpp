#include "position/front_window.hpp"

namespace quorvel {

std::optional<ActiveWindowState> read_front_window(Desktop& desktop, std::optional<std::uint64_t> notch,
                                                   std::atomic<std::uint64_t>& last_other) {
  std::optional<ActiveWindowState> active = desktop.active_window_state();
  // No active window says nothing of the last one: some window managers (xfwm4) report none while
  // the notch holds the keyboard.
  if (!active) return active;
  if (!notch || active->id != *notch) {
    last_other.store(active->id);
    return active;
  }
  if (const std::uint64_t other = last_other.load(); other != 0) {
    if (std::optional<ActiveWindowState> state = desktop.window_state(other)) return state;
    // Gone from the screen; unless another reader has seen a newer one meanwhile, forget it.
    std::uint64_t expected = other;
    last_other.compare_exchange_strong(expected, 0);
  }
  return active;
}

}  // namespace quorvel

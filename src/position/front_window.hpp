#pragma once
// The window in front, as placement and the full-screen test see it. On X11 a click into the
// notch makes the notch the active window; on Windows the notch never takes activation, so the
// window in front stays the one the user was working in. Here that is the last active window that
// is not the notch, read afresh each time (it may have been maximised, moved or closed since).
#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/desktop.hpp"

namespace quorvel {

// The active window, or, while the notch (`notch`, its native id when known) is active, the last
// active window before it. The notch itself when there was none or that window has left the
// screen; nullopt when no window is active. `last_other` is the memory of that window (0: none),
// shared by every reader: each looks at its own times, and whichever saw the window last tells
// the others. A time with no active window leaves it as it was.
std::optional<ActiveWindowState> read_front_window(Desktop& desktop, std::optional<std::uint64_t> notch,
                                                   std::atomic<std::uint64_t>& last_other);

}  // namespace quorvel

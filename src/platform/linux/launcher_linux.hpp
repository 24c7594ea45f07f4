#pragma once
#include <chrono>
#include <memory>

#include "platform/launcher.hpp"

namespace quorvel {

// How long an opener is waited for before its answer is taken as "still opening": xdg-open
// answers within a second when it hands over to a desktop's opener, and stays as long as the
// application in generic mode.
inline constexpr std::chrono::milliseconds kOpenerWait{5000};

// xdg-open by argument vector; its exit status is the answer (0: opened), or, with
// `watch_windows`, true as soon as the opener or a program it started shows a window on the
// display (an opener that stays as long as the application it started is still opening, and a
// caller waiting for the answer would leave the window hidden meanwhile). A child still running
// when the answer is given is reaped by a detached waiter when it ends, so it leaves no zombie.
// `program` is the opener to run (tests point it at a stand-in script).
std::shared_ptr<Launcher> make_linux_launcher(const char* program = "xdg-open",
                                              std::chrono::milliseconds wait = kOpenerWait,
                                              bool watch_windows = true);

}  // namespace quorvel

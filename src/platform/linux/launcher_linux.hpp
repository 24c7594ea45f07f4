#pragma once
#include <chrono>
#include <memory>

#include "platform/launcher.hpp"

namespace quorvel {

// How long an opener is waited for before its answer is taken as "still opening": xdg-open
// answers within a second when it hands over to a desktop's opener, and stays as long as the
// application in generic mode.
inline constexpr std::chrono::milliseconds kOpenerWait{5000};

// xdg-open by argument vector; its exit status is the answer (0: opened). A child still running
// at `wait` is reaped by a detached waiter when it ends, so it leaves no zombie. `program` is the
// opener to run (tests point it at a stand-in script).
std::shared_ptr<Launcher> make_linux_launcher(const char* program = "xdg-open",
                                              std::chrono::milliseconds wait = kOpenerWait);

}  // namespace quorvel

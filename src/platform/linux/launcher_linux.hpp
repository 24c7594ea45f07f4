#pragma once
#include <memory>

#include "platform/launcher.hpp"

namespace quorvel {

// xdg-open by argument vector; the child is reaped by a detached waiter so it leaves no zombie.
// `program` is the opener to run (tests point it at a stand-in script).
std::shared_ptr<Launcher> make_linux_launcher(const char* program = "xdg-open");

}  // namespace quorvel

#pragma once
#include <memory>

#include "platform/processes.hpp"

namespace quorvel {

// Processes from /proc; display names from the installed desktop entries (GIO).
std::shared_ptr<Processes> make_linux_processes();

}  // namespace quorvel

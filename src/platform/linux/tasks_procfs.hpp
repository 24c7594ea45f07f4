#pragma once
#include <filesystem>
#include <memory>

#include "platform/desktop.hpp"
#include "platform/tasks.hpp"

namespace quorvel {

// Processes from /proc under `root` ("/" on a real machine; tests point it at a fixture tree),
// windows from the desktop (none when `desktop` is null or cannot connect). A process is ended
// with SIGTERM through a pidfd, and only when it belongs to the user this program runs as.
std::shared_ptr<TaskList> make_linux_task_list(std::filesystem::path root, std::shared_ptr<DesktopConnector> desktop);

}  // namespace quorvel

#pragma once
// Processes with windows on the desktop, their memory, and ending one of them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace quorvel {

class TaskList {
 public:
  virtual ~TaskList() = default;
  // Process id -> executable file name, for every process that can be seen; empty on failure.
  virtual std::map<std::uint32_t, std::string> snapshot_process_names() = 0;
  // The visible top-level windows, topmost first; empty when the desktop cannot be reached.
  virtual std::vector<TopLevelWindow> top_level_windows() = 0;
  // Resident memory of a process; nullopt when it cannot be read.
  virtual std::optional<std::uint64_t> working_set_bytes(std::uint32_t pid) = 0;
  virtual std::uint32_t self_pid() = 0;
  // The process that serves the program's display (the X server); nullopt when unknown.
  virtual std::optional<std::uint32_t> display_server_pid() { return std::nullopt; }
  // Ends the process: asks it to end, and makes it end when it does not within a few seconds.
  // True once it has ended. False when it is gone, belongs to another user, cannot be signalled,
  // cannot end that way (init, a process that has exited but is not yet reaped, a kernel thread)
  // or has still not ended. Blocking: it waits for the process.
  virtual bool terminate(std::uint32_t pid) = 0;
};

}  // namespace quorvel

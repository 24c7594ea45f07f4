#pragma once
// Running processes: what executable a process runs and how the desktop names that application.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

class Processes {
 public:
  virtual ~Processes() = default;
  // Thread-safe. The full path of the process's executable; nullopt when it cannot be read
  // (the process is gone or belongs to another user).
  virtual std::optional<std::string> executable_path(std::uint32_t pid) = 0;
  // Thread-safe. The application's own name for the executable at `path` (the Name of its
  // desktop entry); nullopt when it has none.
  virtual std::optional<std::string> app_display_name(std::string_view path) = 0;
  // This program's own process id.
  virtual std::uint32_t self_pid() = 0;
};

}  // namespace quorvel

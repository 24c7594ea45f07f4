#pragma once
// The desktop session as the host sees it: the window in front, the user's idle time, the lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quorvel {

struct ForegroundWindow {
  std::uint32_t pid = 0;     // 0 when the window does not say which process owns it
  std::string window_class;  // the class part of WM_CLASS ("firefox-esr"); may be empty
};

// One connection to the desktop. Not thread-safe: each thread that watches the desktop opens its
// own through DesktopConnector and keeps it.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // The active top-level window; nullopt when there is none (the bare desktop) or it cannot be read.
  virtual std::optional<ForegroundWindow> foreground_window() = 0;
  // Whole seconds since the user's last keyboard or pointer input; 0 when unknown.
  virtual std::uint64_t idle_seconds() = 0;
  // The session is locked or the screen saver is showing.
  virtual bool session_locked() = 0;
};

class DesktopConnector {
 public:
  virtual ~DesktopConnector() = default;
  // Thread-safe. A new connection; null when the desktop cannot be reached (no display).
  virtual std::unique_ptr<Desktop> connect() = 0;
};

}  // namespace quorvel

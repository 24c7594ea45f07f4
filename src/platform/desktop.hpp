#pragma once
// The desktop session as the host sees it: the window in front, the user's idle time, the lock.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/displays.hpp"

namespace quorvel {

struct ForegroundWindow {
  std::uint32_t pid = 0;     // 0 when the window does not say which process owns it
  std::string window_class;  // the class part of WM_CLASS ("firefox-esr"); may be empty
  std::uint64_t id = 0;      // native window id; 0 when unknown
};

// What kind of window is active: an application's, the desktop's own background, or a panel.
enum class WindowRole : std::uint8_t { Normal, Desktop, Panel };

// The active window's geometry and state, for the placement engine and the full-screen test.
struct ActiveWindowState {
  std::uint64_t id = 0;  // native window id
  WindowRole role = WindowRole::Normal;
  std::uint32_t pid = 0;           // 0 when unknown
  std::optional<ScreenRect> rect;  // its frame on the screen; nullopt when it cannot be read
  bool maximized = false;          // maximised both ways
  bool fullscreen = false;         // the window manager shows it full-screen
  bool decorated = false;          // it has a title bar or a border
};

// A top-level window as the desktop lists it, with its title as it came.
struct TopLevelWindow {
  std::uint32_t pid = 0;  // 0 when the window does not say
  std::string title;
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
  // The active top-level window with its state; nullopt when there is none or it cannot be read.
  virtual std::optional<ActiveWindowState> active_window_state() { return std::nullopt; }
  // The same for any top-level window; nullopt when it is gone, no longer managed, minimised or
  // on another virtual desktop: not on the screen.
  virtual std::optional<ActiveWindowState> window_state(std::uint64_t /*window*/) { return std::nullopt; }
  // A window's title; empty when it has none or it cannot be read.
  virtual std::string window_title(std::uint64_t /*window*/) { return {}; }
  // The class part of a window's WM_CLASS; empty when it has none or it cannot be read.
  virtual std::string window_class(std::uint64_t /*window*/) { return {}; }
  // The application windows the window manager lists, topmost first; empty when it lists none.
  virtual std::vector<TopLevelWindow> top_level_windows() { return {}; }
  // The process at the other end of this connection: the display server itself. nullopt when the
  // connection does not say (a display reached over the network).
  virtual std::optional<std::uint32_t> display_server_pid() { return std::nullopt; }
  // The top-level window that holds the keyboard (the input focus); 0 when none does or it cannot
  // be read.
  virtual std::uint64_t keyboard_window() { return 0; }
  // Gives the keyboard to the top-level `window`, or, with 0, to the application window in front
  // that takes it (none when there is no such window), with the window manager told as well.
  // `time`: the desktop's time stamp of the user's action that this follows (an X server time); a
  // later action of the user's elsewhere wins over it. 0: the desktop's present time. Returns once
  // the display has carried it out.
  virtual void give_keyboard(std::uint64_t /*window*/, std::uint32_t /*time*/) {}
};

class DesktopConnector {
 public:
  virtual ~DesktopConnector() = default;
  // Thread-safe. A new connection; null when the desktop cannot be reached (no display).
  virtual std::unique_ptr<Desktop> connect() = 0;
};

}  // namespace quorvel

#pragma once
// The screen as the placement engine and the hover watcher see it: monitors with their work
// areas, the desktop panel that stands for the taskbar, and the pointer.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace quorvel {

// A rectangle in physical screen pixels; right and bottom are exclusive.
struct ScreenRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct DisplayMonitor {
  ScreenRect rect;
  ScreenRect work;  // rect minus what panels reserve
  bool primary = false;
};

enum class ScreenEdge : std::uint8_t { Top = 0, Bottom = 1, Left = 2, Right = 3 };

// A panel window that reserves a band along a screen edge (the desktop's taskbar).
struct DesktopPanel {
  ScreenRect band;
  ScreenEdge edge = ScreenEdge::Bottom;
  bool auto_hide = false;
};

struct ScreenLayout {
  std::vector<DisplayMonitor> monitors;
  std::optional<DesktopPanel> taskbar;
};

// A shown window over part of the screen, beside another one (see Displays::windows_over()).
struct WindowOver {
  std::uint64_t id = 0;        // the window (the client's, not its window manager's frame)
  bool stacked_above = false;  // stacked above the other window: it covers it there
  bool kept_above = false;     // it asks to be kept above other windows (_NET_WM_STATE_ABOVE)
  bool own = false;            // made by the same client as the other window (a dialog of its program)
  bool operator==(const WindowOver&) const = default;
};

struct PointerState {
  std::int32_t x = 0, y = 0;  // physical screen pixels
  bool left_down = false;
};

// One connection to the display. Not thread-safe: each thread opens its own through
// DisplaysConnector and keeps it.
class Displays {
 public:
  virtual ~Displays() = default;
  // Every monitor with its work area (empty when they cannot be read) and the panel that stands
  // for the taskbar: the one on the primary monitor reserving the largest band (nullopt: none).
  virtual ScreenLayout layout() = 0;
  // The monitors alone, cheaper than layout(): work areas are left equal to the rectangles.
  virtual std::vector<DisplayMonitor> monitors() = 0;
  // Where a top-level window (by native id) stands on the screen, frame included.
  virtual std::optional<ScreenRect> window_rect(std::uint64_t window) = 0;
  // The pointer and the left button: one round trip to the display, no allocation.
  virtual std::optional<PointerState> pointer() = 0;
  // Waits at most `timeout` for the pointer to do something after the last pointer() reading: a
  // pointing device moved or a button changed, or the pointer entered or left the top-level
  // `window` (by native id). A pointer warped by a program (remote desktops, accessibility tools)
  // sends no device motion, but it does enter a window it lands on. True when something came.
  // Give it a connection of its own: it and pointer() drop other events. A display that cannot
  // report this answers true at once, so its caller goes on reading the pointer.
  virtual bool wait_for_pointer_activity(std::chrono::milliseconds timeout, std::optional<std::uint64_t> window) {
    (void)timeout;
    (void)window;
    return true;
  }
  // Waits at most `timeout` for the desktop's stacking to change since the last call (a top-level
  // window raised, lowered, shown, hidden or moved); true when it did. Give it a connection of its
  // own: pointer() drops other events. A display that cannot report it waits out the timeout and
  // answers false.
  virtual bool wait_for_restack(std::chrono::milliseconds timeout) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  // The shown top-level windows other than `window` whose frames overlap `area`, as the X server
  // stacks them (override-redirect popups such as menus excluded), top first: those stacked above
  // `window`, and with `below_too` those under it as well; nullopt when the stacking cannot be read.
  virtual std::optional<std::vector<WindowOver>> windows_over(std::uint64_t /*window*/, const ScreenRect& /*area*/,
                                                              bool /*below_too*/) {
    return std::nullopt;
  }

  // From now on layout() may answer from what it read last, as long as the display reports that
  // none of it changed (monitors, panels and their reservations, the work area): for a thread
  // that asks for the layout every few hundred milliseconds. Give it a connection of its own that
  // does nothing else. A display that cannot report changes keeps reading everything.
  virtual void follow_layout_changes() {}
};

class DisplaysConnector {
 public:
  virtual ~DisplaysConnector() = default;
  // Thread-safe. A new connection; null when the display cannot be reached.
  virtual std::unique_ptr<Displays> connect() = 0;
};

}  // namespace quorvel

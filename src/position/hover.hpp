#pragma once
// The hover watcher's decisions, one tick at a time: where the pointer is against the notch's
// hit rectangle, when that counts as hovering, and when the window must take mouse input.
#include <cstdint>
#include <optional>

#include "app/shared.hpp"
#include "platform/desktop.hpp"
#include "platform/displays.hpp"
#include "platform/window.hpp"

namespace quorvel {

// The hit rectangle: hw x hh = the hit size scaled to physical pixels, placed in the window by the
// placement's align. Both bounds are inclusive, so it covers hw + 1 by hh + 1 pixels.
struct HitRect {
  std::int32_t left = 0, top = 0, width = 0, height = 0;  // width = hw, height = hh
  bool operator==(const HitRect&) const = default;
};

HitRect hit_rect(const Placement& placement, double width, double height);
bool cursor_in_hit_rect(std::int32_t cx, std::int32_t cy, const Placement& placement, double width, double height);

// Window-relative pixels that take input when the window is not click-through: the hit rectangle
// with its inclusive edges.
PixelRect hit_input_region(const Placement& placement, double width, double height);

// What the page adds to the notch's size when it reports its hit size (CSS pixels): a horizontal
// notch gains half the width on each side and the height toward the screen's interior, a side
// notch the width toward the interior and half the height above and below.
inline constexpr double kHitMarginWidth = 28;
inline constexpr double kHitMarginHeight = 14;

// Window-relative pixels of the notch itself: the hit rectangle without the page's margin.
PixelRect notch_drawn_region(const Placement& placement, double width, double height);
// The same in the window's logical (CSS) pixels, as the page lays the notch out.
LogicalBox notch_box(const Placement& placement, const HitSize& hit);

// What the notch window shows and where it takes the pointer. While a full-screen application
// hides the notch: nothing, and click-through everywhere. Otherwise the notch in the outline the
// page reported as on the screen for sure (its shown outline, scaled to physical pixels; the drawn
// outline when it sent none), what may still be on the screen besides (the page's reach, placed
// the same way; the drawn outline when it sent none), and its hit rectangle, also
// while the pointer is elsewhere: a click away from the notch passes through all the same, and a
// pointer that lands on the notch, even one warped there without any motion, enters the window
// at once.
struct NotchAreas {
  DrawnArea drawn;                 // on the screen for sure; empty box: nothing
  DrawnArea reach;                 // empty box: nothing
  std::optional<PixelRect> input;  // nullopt: no input anywhere
  bool operator==(const NotchAreas&) const = default;
};
NotchAreas notch_areas(const Placement& placement, const HitSize& hit, const NotchOutline& outline, bool fullscreen);

inline constexpr std::uint8_t kDragOutGraceTicks = 21;
// Ticks in a row with the left button up before the watcher ends a dock drag the page has not
// ended: long enough for the page's own end to come first when it saw the release.
inline constexpr std::uint8_t kDockDropTicks = 3;
inline constexpr std::uint32_t kPeriodicTicks = 16;

// What the watcher keeps from tick to tick.
struct HoverState {
  std::uint32_t tick = 0;  // wraps
  std::uint8_t grace = 0;  // saturating
  std::uint8_t dwell = 0;  // saturating
  std::uint8_t dock_release = 0;  // saturating: ticks in a row with the button up during a dock drag
  std::int32_t drop_x = 0, drop_y = 0;  // the pointer at the first of those ticks
  bool hover = false;
  bool ignoring = true;  // the window starts click-through
  bool fullscreen = false;
  bool inside = false;  // where the last readable pointer was
};

// What one tick reads.
struct HoverInputs {
  std::optional<PointerState> pointer;  // nullopt: the pointer could not be read
  Placement placement;
  HitSize hit;
  bool drag_out_active = false;
  bool files_hovering = false;
  bool dock_dragging = false;
};

// What one tick asks for. Each optional is set only when its value changes.
struct HoverActions {
  std::optional<bool> hover;     // set `hovered` and send "notch-hover"
  std::optional<bool> ignoring;  // the new click-through state of the window
  bool clear_drag_out = false;   // the outgoing drag's grace ran out
  bool end_dock_drag = false;    // a dock drag's button has stayed up for kDockDropTicks
  std::int32_t drop_x = 0, drop_y = 0;  // with end_dock_drag: where the button came up
  bool periodic = false;         // the every-sixteenth-tick work is due
};

HoverActions hover_tick(HoverState& state, const HoverInputs& in);

// Another tick with the same pointer and flags would change nothing but the tick count: no drag of
// any kind is under way, no files are over the notch, and the pointer is away from the notch with
// the button up (or a full-screen application hides the notch). The watcher may then sleep until
// the pointer does something or the periodic step is due.
bool hover_is_steady(const HoverState& state, const HoverInputs& in);

// The full-screen test of the active window: an application window (not the desktop, not a panel,
// not this program's) that is not maximised, has no frame and covers its monitor.
bool is_fullscreen_app(const std::optional<ActiveWindowState>& active, std::uint32_t own_pid,
                       const std::optional<ScreenRect>& monitor);

}  // namespace quorvel

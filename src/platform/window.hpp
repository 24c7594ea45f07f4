#pragma once
// The notch window as the rest of the host sees it. Implemented by the shell; every call is made
// on the main thread unless the method says otherwise.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "common/result.hpp"

namespace quorvel {

struct PixelRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;  // physical pixels
  bool operator==(const PixelRect&) const = default;
};

// Window-relative logical pixels (the page's CSS pixels).
struct LogicalPoint {
  double x = 0, y = 0;
};
struct LogicalBox {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const LogicalBox&) const = default;
};

// The side of the notch that lies on the screen edge.
enum class NotchEdge : std::uint8_t { Top, Bottom, Left, Right };

// What the window shows, in window-relative physical pixels: the notch's box and the outline the
// page draws in it. `radii` round the corners (top left, top right, bottom right, bottom left;
// radii that overlap shrink together, as a stylesheet's do); `shoulder` is the size of the concave
// fillets that join the box to the screen edge on both sides of it.
struct DrawnArea {
  PixelRect box;  // empty: nothing
  std::array<std::int32_t, 4> radii{};
  std::int32_t shoulder = 0;
  NotchEdge edge = NotchEdge::Top;
  bool operator==(const DrawnArea&) const = default;
};

class NotchWindow {
 public:
  virtual ~NotchWindow() = default;
  // Mouse pass-through of the whole window (true: clicks go to what is below).
  virtual Status set_click_through(bool ignore) = 0;
  // Pass-through everywhere but `rect` (window-relative physical pixels); nullopt = whole window takes input.
  virtual Status set_input_region(std::optional<PixelRect> rect) = 0;
  // What the window shows: `area`, what of the notch is on the screen for sure (a growing notch as
  // far as its frames have come), and `reach`, everything of the notch that may still be on the
  // screen (an opening's panel before its frames have grown, a closing's panel until the closed
  // frame is shown). Without a compositor the transparent rest of the window would show black, so
  // the window is cut to `area` alone; with one, to both, with room for their soft edges: a
  // compositor blurs, shadows or dims the whole of a window's shape.
  virtual Status set_drawn_area(const DrawnArea& area, const DrawnArea& reach) = 0;
  // The page has told what it draws for the first time (its areas are set already). A window
  // whose transparent rest would show before the page's cut is known holds its first map until
  // then.
  virtual void page_reported() {}
  // The page's panel starts to open from the pill at `pill`, or its opening is over (nullopt): a
  // press on the pill meanwhile is kept from the page (see shell/opening_presses.hpp).
  virtual void set_opening(std::optional<LogicalBox> pill) { (void)pill; }
  // The host has decided that the pointer hovers the closed notch, whose pill is at `pill`: the
  // page opens its panel once it hears of it, on a busy machine long after, and the opening counts
  // from now (set_opening then tells the same opening).
  virtual void hover_opening(const LogicalBox& pill) { (void)pill; }
  // `handler` drags the notch for a press the window kept from the page as the panel opened (see
  // set_opening), once it moves as far as a drag takes: the page never saw that press. It hears
  // the drag's steps with the pointer's place on the screen (physical pixels).
  enum class PressDrag : std::uint8_t { Began, Moved, Ended };
  using PressDragHandler = std::function<void(PressDrag step, std::int32_t x, std::int32_t y)>;
  virtual void on_press_drag(PressDragHandler handler) { (void)handler; }
  // The page has reported the notch it draws now; `on_screen`: all of it is surely on the screen
  // (NotchOutline::shown has caught up). An opening is still on its way while such reports come.
  virtual void notch_reported(bool on_screen) { (void)on_screen; }
  // Shown, or to be shown: a show the window holds back for now (see page_reported()) counts.
  virtual bool is_visible() const = 0;
  // Shown to the user now: a show still held back does not count.
  virtual bool is_on_screen() const { return is_visible(); }
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_always_on_top(bool on) = 0;
  // Puts the window back on top of the stacking order without activating it.
  virtual void reassert_topmost() = 0;
  // Asks the window manager to keep the window among the windows kept above others, on top of
  // them (true; asked again, the window goes to their top anew), or where its type puts it
  // (false). Window managers that stack such windows above docks (xfwm4, fluxbox) cover the notch
  // with them otherwise, however often it is raised.
  virtual void keep_above_others(bool on) { (void)on; }
  // Outer position and size in physical pixels.
  virtual Status set_frame(const PixelRect& frame) = 0;
  virtual PixelRect frame() const = 0;
  virtual double scale_factor() const = 0;
  // The native window id (an X11 Window); nullopt before the window is realised.
  virtual std::optional<std::uint64_t> native_handle() const = 0;
  // Calls `changed` on the main thread, soon after each change of what frame(), scale_factor(),
  // is_visible() or native_handle() answer, for as long as the window lives. False: this window
  // cannot tell, so whoever needs those readings must ask for them.
  virtual bool watch_geometry(std::function<void()> changed) {
    (void)changed;
    return false;
  }
};

}  // namespace quorvel

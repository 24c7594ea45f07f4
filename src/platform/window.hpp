#pragma once
// The notch window as the rest of the host sees it. Implemented by the shell; every call is made
// on the main thread unless the method says otherwise.
#include <cstdint>
#include <functional>
#include <optional>

#include "common/result.hpp"

namespace quorvel {

struct PixelRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;  // physical pixels
  bool operator==(const PixelRect&) const = default;
};

class NotchWindow {
 public:
  virtual ~NotchWindow() = default;
  // Mouse pass-through of the whole window (true: clicks go to what is below).
  virtual Status set_click_through(bool ignore) = 0;
  // Pass-through everywhere but `rect` (window-relative physical pixels); nullopt = whole window takes input.
  virtual Status set_input_region(std::optional<PixelRect> rect) = 0;
  // What the window shows (window-relative physical pixels; empty: nothing). Without a compositor
  // the transparent rest of the window would show black, so there the window is cut to this area
  // for as long as the screen is not composited; with one, the window is left whole.
  virtual Status set_drawn_area(const PixelRect& rect) = 0;
  virtual bool is_visible() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status set_always_on_top(bool on) = 0;
  // Puts the window back on top of the stacking order without activating it.
  virtual void reassert_topmost() = 0;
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

#pragma once
// A press on the pill as the panel opens under it. The panel opens under a pointer resting on the
// pill, and what it brings there (the title bar's buttons) would take the press the user aimed at
// the pill. Such a press, and its release, is kept from the page: one that comes while the panel
// is still opening, by a pointer that has stayed on the pill since the opening began. Pure: the
// window feeds it its pointer events.
//
// The window judges, not the page: on a busy machine the page's web process takes presses in long
// after they were made (a few hundred milliseconds, seconds at worst), once its own opening has
// ended, while the window hears of them at once. The page tells when its opening begins (with
// where the pill stood) and when its size transition has ended.
//
// "On the pill" rather than "at one spot": the hover is reported once the pointer has dwelt on
// the notch, not once it has stopped, so its last moves there can come after the opening began. A
// pointer that leaves the pill during the opening is on its way to something the panel shows,
// and its presses are the user's.
#include <chrono>
#include <cstdint>
#include <optional>

#include "common/clock.hpp"
#include "platform/window.hpp"

namespace quorvel {

class OpeningPresses {
 public:
  // The longest an opening keeps presses from the page after the page last reported drawing it,
  // should its end never come: the size transition takes 0.36 s, with a new size in each frame; a
  // busy machine stretches it over seconds, but not its frames this far apart.
  static constexpr std::chrono::milliseconds kBound{2000};
  // How far beside the pill the pointer still counts as on it: the page's hit margin.
  static constexpr double kPillMargin = 14;

  explicit OpeningPresses(const Clock& clock) : clock_(clock) {}

  // The panel starts to open from the pill at `pill`; `pointer` is where the pointer is now
  // (nullopt: not over the window).
  void opening_started(const LogicalBox& pill, std::optional<LogicalPoint> pointer);
  // The page has reported the notch it draws now: an opening is still on its way. `on_screen`:
  // what it draws is surely on the screen.
  void progressed(bool on_screen);
  // The page's size transition has ended, or the panel closes. The opening is over once what the
  // page drew is surely on the screen: a busy page ends its transition before its last frames have
  // reached the screen, and until then the user still sees the panel opening.
  void opening_ended();
  void moved(LogicalPoint p);
  // Button `button` goes down at `p`: whether the press is kept from the page.
  bool pressed(LogicalPoint p, std::uint32_t button);
  // Whether button `button` is held down by a press kept from the page: what it sends until its
  // release (a double click's event, the release itself) is kept too.
  bool holds(std::uint32_t button) const;
  // Button `button` comes up: whether the release ends a press kept from the page (and is kept).
  bool released(std::uint32_t button);

 private:
  const Clock& clock_;
  // The opening under way: when the page last drew it further (or began it), and the pill while
  // the pointer has stayed on it (nullopt once it has left, or when it was not on the pill as the
  // opening began).
  struct Opening {
    std::chrono::steady_clock::time_point progressed;
    std::optional<LogicalBox> pill;
    bool end_told = false;
  };
  std::optional<Opening> opening_;
  bool on_screen_ = true;  // what the page last reported drawing is surely on the screen
  std::uint32_t held_ = 0;  // one bit per button held by a kept press (buttons 1-32)
};

}  // namespace quorvel

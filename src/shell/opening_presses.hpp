#pragma once
// A press on the pill as the panel opens under it. The panel opens under a pointer resting on the
// pill, and what it brings there (the title bar's buttons) would take the press the user aimed at
// the pill. Such a press, and its release, is kept from the page: one that comes while the panel
// is still opening, by a pointer that has stayed on the pill since the opening began. Pure: the
// window feeds it its pointer events.
//
// The window judges, not the page: on a busy machine the page's web process takes presses in long
// after they were made (a few hundred milliseconds, seconds at worst), once its own opening has
// ended, while the window hears of them at once. The opening begins when the host decides that
// the pointer hovers the closed notch, which is what makes the page open its panel, on a busy
// machine long after; the page then tells when its opening begins (the same opening) and when its
// size transition has ended.
//
// "On the pill" rather than "at one spot": the hover is reported once the pointer has dwelt on
// the notch, not once it has stopped, so its last moves there can come after the opening began. A
// pointer that leaves the pill during the opening is on its way to something the panel shows,
// and its presses are the user's.
//
// A kept press is still the user's hold on the notch: once it moves as far as a drag takes, it
// drags the notch. The page never saw it, so the window's owner drags (see moved()).
#include <chrono>
#include <cstdint>
#include <optional>

#include "common/clock.hpp"
#include "platform/window.hpp"

namespace quorvel {

class OpeningPresses {
 public:
  // The longest an opening keeps presses from the page after it began or the page last reported
  // drawing it, should its end never come: the size transition takes 0.36 s, with a new size in
  // each frame; a busy machine stretches it over seconds, but not its frames this far apart.
  static constexpr std::chrono::milliseconds kBound{2000};
  // How far beside the pill the pointer still counts as on it: the page's hit margin.
  static constexpr double kPillMargin = 14;
  // How far a press moves before it drags the notch: the page's own drag threshold.
  static constexpr double kDragThreshold = 8;

  explicit OpeningPresses(const Clock& clock) : clock_(clock) {}

  // The panel starts to open from the pill at `pill`; `pointer` is where the pointer is now
  // (nullopt: not over the window). Told first by the host as it decides the hover, then by the
  // page as its opening begins: while an opening is under way, a later start is the same opening
  // (where the pointer has been since it began still counts), drawn further.
  void opening_started(const LogicalBox& pill, std::optional<LogicalPoint> pointer);
  // The page has reported the notch it draws now: an opening is still on its way. `on_screen`:
  // what it draws is surely on the screen.
  void progressed(bool on_screen);
  // The page's size transition has ended, or the panel closes. The opening is over once what the
  // page drew is surely on the screen: a busy page ends its transition before its last frames have
  // reached the screen, and until then the user still sees the panel opening.
  void opening_ended();

  // What a kept press of the primary button does as the pointer moves.
  enum class Drag : std::uint8_t {
    Idle,    // no drag: no kept press, or it has not moved far enough
    Begins,  // it has just moved kDragThreshold from where it went down: it drags the notch now
    Moves,   // it drags the notch, which follows the pointer
  };
  // The pointer moved to `p`; `primary_held`: the primary button is down (a kept press whose
  // button is up lost its release elsewhere, and is over).
  Drag moved(LogicalPoint p, bool primary_held);
  // Button `button` goes down at `p`: whether the press is kept from the page.
  bool pressed(LogicalPoint p, std::uint32_t button);
  // Whether button `button` is held down by a press kept from the page: what it sends until its
  // release (a double click's event, the release itself) is kept too.
  bool holds(std::uint32_t button) const;
  enum class Release : std::uint8_t {
    ToPage,    // not a kept press's: the page takes it
    Kept,      // ends a kept press that did not drag: kept, so the press presses nothing
    EndsDrag,  // ends a kept press's drag (kept too): the notch stays where it was dragged
  };
  // Button `button` comes up.
  Release released(std::uint32_t button);

 private:
  // Follows the pointer for the opening: it stays on the pill or has left it.
  void follow(LogicalPoint p);

  const Clock& clock_;
  // The opening under way: when it began or the page last drew it further, and the pill while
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
  // Where a kept press of the primary button went down, while it is held; and whether it drags.
  std::optional<LogicalPoint> primary_at_;
  bool dragging_ = false;
};

}  // namespace quorvel

#pragma once
// The keyboard goes back from the notch to the window the user was working in. No window manager
// gives the notch the keyboard; a press in its open panel takes it (shell/window_hints.hpp). It
// must not keep it once the panel has closed (the user's keys would go to a window they cannot see), nor
// while a program started for the user opens its window (some window managers, openbox among them,
// let no new window take the focus from a window that takes none from them).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "app/shared.hpp"
#include "platform/desktop.hpp"
#include "platform/launcher.hpp"
#include "platform/shell_actions.hpp"

namespace quorvel {

// Whether the page's size report `after` is the end of the panel that the report `before` showed.
// Every collapsed view is 40 px thick and every panel at least 480 px on each side, so a notch
// whose shorter side is under kPanelSide is no panel: the panel counts as closed part of the way
// through its closing, before the pill is back.
inline constexpr double kPanelSide = 160;
bool panel_closed(const HitSize& before, const HitSize& after);
// Whether a notch of the reported size shows the panel (or part of it, opening or closing).
bool shows_panel(const HitSize& size);

class KeyboardReturn {
 public:
  // `notch`: the notch window's native id. `shared` holds the last active window that is not the
  // notch (the watchers keep it) and what the notch shows. The desktop connection is opened at the
  // first use, and again at the next use while it cannot be.
  KeyboardReturn(std::shared_ptr<DesktopConnector> desktop, std::uint64_t notch, std::shared_ptr<Shared> shared);

  // A mouse press in the notch, at the desktop's time `time`: whether the notch takes the keyboard
  // for it. Only a panel needs the keyboard: a press on the pill (also one that opens nothing, say
  // after Escape, or one that leaves before the panel opens) leaves it where it is, so that a notch
  // showing no panel never holds it. Any thread.
  bool pressed(std::uint32_t time);

  // When the notch holds the keyboard, gives it to the last active window that is not the notch,
  // if that is still on the screen, or else to the window in front, stamped with the time of the
  // press that gave it to the notch. Does nothing when another window holds the keyboard. Any
  // thread; returns once the display has carried it out.
  void hand_back();

  // The page reported the notch's size `after`, following `before`: a panel that ended hands the
  // keyboard back. Not while a dock drag is on: the press that drags is the user's work with the
  // notch, a pill passing from one screen edge to another looks like a closing panel on the way,
  // and a page whose window loses the keyboard ends its drag there. drag_ended() hands it back.
  void size_reported(const HitSize& before, const HitSize& after);

  // A dock drag ended: the keyboard goes back unless the notch stands open as a panel.
  void drag_ended();

 private:
  std::shared_ptr<DesktopConnector> connector_;
  std::uint64_t notch_;
  std::shared_ptr<Shared> shared_;
  std::atomic<std::uint32_t> press_time_{0};  // of the last press that took the keyboard; 0: none
  std::mutex mutex_;
  std::unique_ptr<Desktop> desktop_;  // under mutex_; null until a connection could be opened
};

// The launcher and the shell actions with the keyboard handed back before each program they start
// for the user, so that its window gets the focus as it would when started from any other
// application. `keyboard` null: `inner` as it is.
std::shared_ptr<Launcher> keyboard_back_first(std::shared_ptr<Launcher> inner,
                                              std::shared_ptr<KeyboardReturn> keyboard);
std::shared_ptr<ShellActions> keyboard_back_first(std::shared_ptr<ShellActions> inner,
                                                  std::shared_ptr<KeyboardReturn> keyboard);

}  // namespace quorvel

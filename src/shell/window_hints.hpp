#pragma once
// How the notch window presents itself to the window manager, apart from what it draws: a tool
// window that the window manager never focuses (not when it is shown, not in Alt+Tab), that no
// taskbar or pager lists, and that stays on every workspace. Main thread only.
#include <gtk/gtk.h>

#include <cstdint>
#include <functional>

namespace quorvel {

// Sets the hints on `window`, realized and not yet shown (some are read only when a window is
// first mapped). Any X11 window manager reads them:
// - WM_HINTS input False and no WM_TAKE_FOCUS: the window takes no input focus from the window
//   manager (ICCCM's "no input" model), so none puts it in its focus cycling or focuses it on map;
// - a dock (_NET_WM_WINDOW_TYPE_DOCK): window managers stack docks above application windows,
//   keep them out of window switching and taskbars and leave them undecorated. Not the "above"
//   state (_NET_WM_STATE_ABOVE): metacity refuses the keyboard to any new window that an "above"
//   window overlaps, and the notch's window is far larger than the pill it shows;
// - out of taskbars and pagers, sticky, on every workspace, undecorated.
void mark_tool_window(GtkWindow* window);

// The window manager never gives the window the keyboard, so the window takes it itself when the
// user presses a mouse button in `content` (the page needs it for its text fields and keys), as the
// press rule allows. A press reaches the window only over the notch: elsewhere it is click-through.
void take_keyboard_on_press(GtkWindow* window, GtkWidget* content);

// Whether a press at the X server time given takes the keyboard; without a rule every press does.
using PressRule = std::function<bool(std::uint32_t time)>;
void set_press_rule(GtkWindow* window, PressRule rule);

// Asks the window manager to show `window` on every workspace (sticky, _NET_WM_DESKTOP
// 0xFFFFFFFF). Does nothing before the window is realized.
void put_on_every_workspace(GtkWindow* window);

// Puts `window` back on every workspace whenever the window manager moves it to a single one (a
// "send to workspace" of a window menu, a pager or `xdotool set_desktop_for_window`), for as long as
// it lives. A window manager that answers by moving it again is asked once per move, not in a loop.
void keep_on_every_workspace(GtkWindow* window);

}  // namespace quorvel

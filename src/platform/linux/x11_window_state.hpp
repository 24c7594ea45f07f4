#pragma once
// Reading windows through EWMH on an Xlib connection: frame rectangles, the active window's state
// and titles. Used by the desktop and displays adapters on their own connections.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/displays.hpp"

typedef struct _XDisplay Display;

namespace quorvel::linux_impl {

// Errors on connections registered here are ignored (windows vanish between two requests and
// Xlib's default handler would end the process); others go to the handler that was there before.
void ignore_x_errors_on(Display* display);
void forget_x_display(Display* display);

// A 32-bit property as a list of longs (window ids, atoms, cardinals); empty when absent.
std::vector<unsigned long> x_property_longs(Display* display, unsigned long window, const char* property,
                                            unsigned long type, long max_items);

// The window's outer rectangle on the screen: its own geometry in root coordinates plus the frame
// the window manager draws around it (_NET_FRAME_EXTENTS).
std::optional<ScreenRect> x_frame_rect(Display* display, unsigned long window);

std::optional<ActiveWindowState> x_active_window_state(Display* display);
// Any top-level client's state; nullopt when the window manager no longer lists it, or it is
// minimised or on another virtual desktop.
std::optional<ActiveWindowState> x_window_state(Display* display, unsigned long window);

// _NET_WM_NAME, else WM_NAME; at most 127 characters.
std::string x_window_title(Display* display, unsigned long window);

}  // namespace quorvel::linux_impl

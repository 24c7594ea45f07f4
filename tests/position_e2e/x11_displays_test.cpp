// The X11 displays adapter reading desktop hints that other clients wrote: a private Xvfb with no
// window manager, so the test alone sets the root window's properties and the dock windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <ostream>
#include <utility>
#include <string>
#include <vector>

#include "platform/linux/x11_displays.hpp"
#include "support/process.hpp"
#include "bare_x_server.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#undef Status
#undef None

namespace quorvel {

void PrintTo(const WindowOver& w, std::ostream* os) {
  *os << "0x" << std::hex << w.id << std::dec << (w.stacked_above ? " above" : " below")
      << (w.kept_above ? " kept-above" : "") << (w.own ? " own" : "");
}

namespace {

constexpr std::int32_t kWidth = 1280, kHeight = 800;  // the helper's screen

class X11DisplaysHints : public testing::BareXServer {
 protected:
  void set_cardinals(Window window, const char* name, Atom type, std::vector<long> values) {
    XChangeProperty(x_, window, XInternAtom(x_, name, False), type, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    XSync(x_, False);
  }

  Window dock_window() {
    const Window w = XCreateSimpleWindow(x_, root_, 0, 0, 10, 10, 0, 0, 0);
    set_cardinals(w, "_NET_WM_WINDOW_TYPE", XA_ATOM, {static_cast<long>(XInternAtom(x_, "_NET_WM_WINDOW_TYPE_DOCK", False))});
    set_cardinals(root_, "_NET_CLIENT_LIST", XA_WINDOW, {static_cast<long>(w)});
    return w;
  }

  ScreenLayout layout() {
    auto displays = make_x11_displays_connector(server_->display())->connect();
    return displays ? displays->layout() : ScreenLayout{};
  }

};

// A desktop number past the work-area list falls back to the first desktop's area, the number
// 0xFFFFFFFF (which Xlib hands over sign-extended) included.
TEST_F(X11DisplaysHints, CurrentDesktopOutsideTheWorkAreaListUsesTheFirstDesktop) {
  // Desktop 0 leaves 40 px at the bottom; desktop 1 leaves 100 px.
  set_cardinals(root_, "_NET_WORKAREA", XA_CARDINAL, {0, 0, kWidth, kHeight - 40, 0, 0, kWidth, kHeight - 100});
  for (const long current : {1L, 2L, 0xFFFFFFFFL, 0x40000000L}) {
    SCOPED_TRACE(current);
    set_cardinals(root_, "_NET_CURRENT_DESKTOP", XA_CARDINAL, {current});
    const ScreenLayout got = layout();
    ASSERT_FALSE(got.monitors.empty());
    const std::int32_t expected_bottom = current == 1 ? kHeight - 100 : kHeight - 40;
    EXPECT_EQ(got.monitors[0].work, (ScreenRect{0, 0, kWidth, expected_bottom}));
  }
}

// Struts at the i32 limits give a band clamped to them, not one that wrapped around.
TEST_F(X11DisplaysHints, StrutsAtTheLimitsGiveAClampedBand) {
  const Window dock = dock_window();
  constexpr long kMax = std::numeric_limits<std::int32_t>::max();
  // left, right, top, bottom, then the start and end of each band along its edge.
  set_cardinals(dock, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL, {0, 0, 0, 30, 0, 0, 0, 0, 0, 0, 0, kMax});
  ScreenLayout got = layout();
  ASSERT_TRUE(got.taskbar);
  EXPECT_EQ(got.taskbar->band, (ScreenRect{0, kHeight - 30, kMax, kHeight}));

  // A right strut of 0x80000000 arrives as INT32_MIN: its band starts past the screen's right
  // edge, so it covers nothing and the work area stays the whole monitor.
  set_cardinals(dock, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL, {0, 0x80000000L, 0, 0, 0, 0, 0, kMax, 0, 0, 0, 0});
  got = layout();
  EXPECT_FALSE(got.taskbar);
  ASSERT_FALSE(got.monitors.empty());
  EXPECT_EQ(got.monitors[0].work, (ScreenRect{0, 0, kWidth, kHeight}));
}

// A connection that follows the layout answers from what it read until the desktop reports a
// change, and every kind of change that moves the layout is reported.
TEST_F(X11DisplaysHints, AFollowedLayoutIsReadAgainAfterEveryChange) {
  auto displays = make_x11_displays_connector(server_->display())->connect();
  ASSERT_TRUE(displays);
  displays->follow_layout_changes();
  const ScreenRect whole{0, 0, kWidth, kHeight};
  ASSERT_FALSE(displays->layout().monitors.empty());
  EXPECT_EQ(displays->layout().monitors[0].work, whole);

  // The window manager's work area.
  set_cardinals(root_, "_NET_WORKAREA", XA_CARDINAL, {0, 0, kWidth, kHeight - 40});
  EXPECT_EQ(displays->layout().monitors[0].work, (ScreenRect{0, 0, kWidth, kHeight - 40}));
  set_cardinals(root_, "_NET_CURRENT_DESKTOP", XA_CARDINAL, {0});
  EXPECT_EQ(displays->layout().monitors[0].work, (ScreenRect{0, 0, kWidth, kHeight - 40}));

  // A panel joins the client list; then its reservation changes; then it becomes a plain window.
  const Window dock = dock_window();
  set_cardinals(dock, "_NET_WM_STRUT", XA_CARDINAL, {0, 0, 0, 30});
  ScreenLayout got = displays->layout();
  ASSERT_TRUE(got.taskbar);
  EXPECT_EQ(got.monitors[0].work, (ScreenRect{0, 0, kWidth, kHeight - 30}));
  set_cardinals(dock, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL, {0, 0, 50, 0, 0, 0, 0, 0, 0, kWidth - 1, 0, 0});
  got = displays->layout();
  ASSERT_TRUE(got.taskbar);
  EXPECT_EQ(got.taskbar->edge, ScreenEdge::Top);
  EXPECT_EQ(got.monitors[0].work, (ScreenRect{0, 50, kWidth, kHeight}));
  set_cardinals(dock, "_NET_WM_WINDOW_TYPE", XA_ATOM, {static_cast<long>(XInternAtom(x_, "_NET_WM_WINDOW_TYPE_NORMAL", False))});
  EXPECT_FALSE(displays->layout().taskbar);

  // A panel leaves the list.
  set_cardinals(dock, "_NET_WM_WINDOW_TYPE", XA_ATOM, {static_cast<long>(XInternAtom(x_, "_NET_WM_WINDOW_TYPE_DOCK", False))});
  EXPECT_TRUE(displays->layout().taskbar);
  set_cardinals(root_, "_NET_CLIENT_LIST", XA_WINDOW, {});
  EXPECT_FALSE(displays->layout().taskbar);
  EXPECT_EQ(displays->layout().monitors[0].work, (ScreenRect{0, 0, kWidth, kHeight - 40}));
}

// A wait for the pointer ends when a pointing device moves or clicks, or when the pointer lands on
// the watched window or leaves it, warped there or not; a pointer warped elsewhere wakes nothing.
TEST_F(X11DisplaysHints, AWaitForThePointerEndsOnDeviceInputAndOnCrossingTheWatchedWindow) {
  auto displays = make_x11_displays_connector(server_->display())->connect();
  ASSERT_TRUE(displays);
  const Window window = XCreateSimpleWindow(x_, root_, 500, 0, 200, 100, 0, 0, 0);
  XMapWindow(x_, window);
  XSync(x_, False);
  const auto warp = [&](int px, int py) {
    XWarpPointer(x_, 0, root_, 0, 0, 0, 0, px, py);
    XSync(x_, False);
  };
  // xdotool's relative moves and clicks go through XTest, as a pointing device's do.
  const auto device = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + server_->display(), "xdotool"});
    ASSERT_EQ(testing::run_command(args), 0);
  };
  const std::optional<std::uint64_t> watched = window;
  const auto wait = [&](std::chrono::milliseconds timeout) {
    return displays->wait_for_pointer_activity(timeout, watched);
  };
  constexpr std::chrono::milliseconds kQuiet(150), kLong(60000);

  warp(100, 500);
  (void)displays->pointer();
  EXPECT_FALSE(wait(kQuiet)) << "nothing happened";
  warp(200, 600);
  EXPECT_FALSE(wait(kQuiet)) << "a warp that stays off the window";
  warp(600, 50);
  EXPECT_TRUE(wait(kLong)) << "a warp onto the window";
  (void)displays->pointer();
  EXPECT_FALSE(wait(kQuiet));
  warp(100, 500);
  EXPECT_TRUE(wait(kLong)) << "a warp off the window";
  (void)displays->pointer();
  device({"mousemove_relative", "--", "5", "5"});
  EXPECT_TRUE(wait(kLong)) << "device motion";
  (void)displays->pointer();
  device({"click", "1"});
  EXPECT_TRUE(wait(kLong)) << "a click";

  // Watching no window: a warp onto it wakes nothing any more.
  (void)displays->pointer();
  EXPECT_FALSE(displays->wait_for_pointer_activity(kQuiet, std::nullopt));
  warp(600, 50);
  EXPECT_FALSE(displays->wait_for_pointer_activity(kQuiet, std::nullopt));
}

// What lies over the notch, from the X server's own stacking, on a desktop laid out by hand as a
// window manager lays it out: frames (override-redirect ones, as fluxbox's) holding the clients
// that carry WM_STATE and what they ask for, popups of their own, a dialog of the notch's own
// program, and windows that are hidden or elsewhere.
TEST_F(X11DisplaysHints, WhatLiesOverTheNotchIsReadFromTheStackingAndTheClientsInTheFrames) {
  Display* other = XOpenDisplay(server_->display().c_str());  // another program
  ASSERT_NE(other, nullptr);
  const Atom wm_state = XInternAtom(x_, "WM_STATE", False);
  // A window manager's frame at x, y holding a client of `owner` (its WM_STATE set, as the window
  // manager does), one level further down as fluxbox nests it.
  const auto framed = [&](Display* owner, int x, int y, bool kept_above, bool override_redirect) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = override_redirect;
    const Window frame = XCreateWindow(x_, root_, x, y, 300, 200, 0, CopyFromParent, InputOutput, CopyFromParent,
                                       CWOverrideRedirect, &attrs);
    const Window inner = XCreateSimpleWindow(x_, frame, 0, 20, 300, 180, 0, 0, 0);
    XSync(x_, False);
    const Window client = XCreateSimpleWindow(owner, DefaultRootWindow(owner), 0, 0, 300, 180, 0, 0, 0);
    if (kept_above) {
      long state = static_cast<long>(XInternAtom(owner, "_NET_WM_STATE_ABOVE", False));
      XChangeProperty(owner, client, XInternAtom(owner, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&state), 1);
    }
    XSync(owner, False);
    XReparentWindow(x_, client, inner, 0, 0);
    long normal[2] = {1, 0};
    XChangeProperty(x_, client, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(normal), 2);
    XMapWindow(x_, client);
    XMapWindow(x_, inner);
    XMapWindow(x_, frame);
    XSync(x_, False);
    return std::pair{frame, client};
  };
  // Bottom to top as they are made.
  const Window below = framed(other, 500, 100, true, false).second;  // under the notch, always on top
  framed(other, 0, 500, false, false);                               // elsewhere
  const Window notch = framed(x_, 400, 0, false, false).second;
  const Window player = framed(other, 600, 0, true, true).second;
  const Window note = framed(other, 300, 50, false, false).second;
  const Window dialog = framed(x_, 450, 100, true, false).second;  // the notch's own program's
  XUnmapWindow(x_, framed(other, 450, 0, true, false).first);       // minimised
  XSetWindowAttributes popup_attrs{};
  popup_attrs.override_redirect = True;
  const Window popup = XCreateWindow(x_, root_, 420, 10, 100, 100, 0, CopyFromParent, InputOutput, CopyFromParent,
                                     CWOverrideRedirect, &popup_attrs);  // a menu
  XMapWindow(x_, popup);
  XSync(x_, False);

  auto displays = make_x11_displays_connector(server_->display())->connect();
  ASSERT_TRUE(displays);
  const ScreenRect pill{450, 0, 650, 150};
  const std::vector<WindowOver> above{{dialog, true, true, true}, {note, true, false, false}, {player, true, true, false}};
  EXPECT_EQ(displays->windows_over(notch, pill, false), above);
  std::vector<WindowOver> all = above;
  all.push_back({below, false, true, false});
  EXPECT_EQ(displays->windows_over(notch, pill, true), all);
  EXPECT_EQ(displays->windows_over(notch, ScreenRect{1000, 600, 1100, 700}, true), std::vector<WindowOver>{});
  XDestroyWindow(x_, notch);
  XSync(x_, False);
  EXPECT_EQ(displays->windows_over(notch, pill, true), std::nullopt);
  XCloseDisplay(other);
}

}  // namespace
}  // namespace quorvel

// The X11 displays adapter reading desktop hints that other clients wrote: a private Xvfb with no
// window manager, so the test alone sets the root window's properties and the dock windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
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

}  // namespace
}  // namespace quorvel

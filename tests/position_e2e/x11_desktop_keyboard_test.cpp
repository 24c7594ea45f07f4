// The X11 desktop adapter handing the keyboard back, on a private Xvfb with no window manager: the
// test plays the notch, the user's windows and a window manager's late focus request itself.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/linux/x11_desktop.hpp"
#include "support/process.hpp"
#include "bare_x_server.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#undef Status
#undef None

namespace quorvel {
namespace {

constexpr Window kNone = 0L;

class X11DesktopKeyboard : public testing::BareXServer {
 protected:
  void SetUp() override {
    BareXServer::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    desktop_ = make_x11_desktop_connector(server_->display())->connect();
    ASSERT_NE(desktop_, nullptr);
  }
  void TearDown() override {
    desktop_.reset();
    BareXServer::TearDown();
  }

  // A shown top-level window; `input` false gives it WM_HINTS input False, as the notch has.
  Window window(bool input = true) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // no window manager here: shown as it is mapped
    attributes.event_mask = PropertyChangeMask;
    const Window w = XCreateWindow(x_, root_, 0, 0, 50, 50, 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWEventMask, &attributes);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = input ? True : False;
    XSetWMHints(x_, w, &hints);
    XMapWindow(x_, w);
    XSync(x_, False);
    return w;
  }

  // The X server's time now, read off a property change (as a window manager reads an event's).
  Time now(Window on) {
    XChangeProperty(x_, on, XA_WM_NAME, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event{};
    XWindowEvent(x_, on, PropertyChangeMask, &event);
    return event.xproperty.time;
  }

  // A time after `after`: the server's clock counts milliseconds. The bound guards against a hang.
  Time later_than(Window on, Time after) {
    return testing::wait_until([&] { return now(on) != after; }, std::chrono::seconds(10),
                               std::chrono::milliseconds(1))
               ? now(on)
               : after;
  }

  Window focus() {
    Window focus = kNone;
    int revert = 0;
    XGetInputFocus(x_, &focus, &revert);
    return focus;
  }

  void set_windows(const char* name, const std::vector<Window>& windows) {
    std::vector<long> values(windows.begin(), windows.end());
    XChangeProperty(x_, root_, XInternAtom(x_, name, False), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    XSync(x_, False);
  }

  std::unique_ptr<Desktop> desktop_;
};

// The user pressed in the notch, then clicked another window; the window manager's focus request for
// that click, stamped with the click's time, reaches the server after the hand-back. The click wins:
// the hand-back carries the press's time, not the present one.
TEST_F(X11DesktopKeyboard, AClickElsewhereAfterThePressWinsOverTheHandBack) {
  const Window editor = window(), notch = window(false), clicked = window();
  const Time press = now(notch);
  XSetInputFocus(x_, notch, RevertToParent, press);
  const Time click = later_than(notch, press);
  ASSERT_GT(click, press);
  ASSERT_GT(later_than(notch, click), click);  // the hand-back comes after the click

  desktop_->give_keyboard(editor, static_cast<std::uint32_t>(press));
  EXPECT_EQ(focus(), editor);
  XSetInputFocus(x_, clicked, RevertToParent, click);  // the window manager, late
  XSync(x_, False);
  EXPECT_EQ(focus(), clicked);
}

// Something gave the notch the keyboard again after the press: the server ignores a change stamped
// with the press's time, so the hand-back is made again at the present time.
TEST_F(X11DesktopKeyboard, AHandBackTheServerIgnoredIsMadeAgainNow) {
  const Window editor = window(), notch = window(false);
  const Time press = now(notch);
  XSetInputFocus(x_, notch, RevertToParent, later_than(notch, press));
  XSync(x_, False);
  ASSERT_EQ(desktop_->keyboard_window(), notch);

  desktop_->give_keyboard(editor, static_cast<std::uint32_t>(press));
  EXPECT_EQ(focus(), editor);
}

// With no window to go back to, the keyboard goes to the topmost window on the screen that takes
// it: not the notch that holds it, not one that takes no keyboard, not one that is not shown.
TEST_F(X11DesktopKeyboard, WithNoWindowToGoBackToTheTopmostThatTakesTheKeyboardGetsIt) {
  const Window below = window(), front = window(), no_input = window(false), hidden = window(), notch = window(false);
  XUnmapWindow(x_, hidden);
  const std::vector<Window> stacking = {below, front, no_input, hidden, notch};  // bottom to top
  set_windows("_NET_CLIENT_LIST", stacking);
  set_windows("_NET_CLIENT_LIST_STACKING", stacking);
  XSetInputFocus(x_, notch, RevertToParent, now(notch));
  XSync(x_, False);

  desktop_->give_keyboard(0, 0);
  EXPECT_EQ(focus(), front);

  // Nothing left that takes the keyboard: it goes to no window rather than staying with the notch.
  XSetInputFocus(x_, notch, RevertToParent, now(notch));
  set_windows("_NET_CLIENT_LIST_STACKING", {no_input, notch});
  desktop_->give_keyboard(0, 0);
  EXPECT_EQ(focus(), kNone);
}

}  // namespace
}  // namespace quorvel

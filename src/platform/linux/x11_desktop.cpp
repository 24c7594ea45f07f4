#include "platform/linux/x11_desktop.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <sys/socket.h>

#include <algorithm>
#include <vector>

#include "platform/linux/logind_session.hpp"
#include "platform/linux/x11_tree.hpp"
#include "platform/linux/x11_window_process.hpp"
#include "platform/linux/x11_window_state.hpp"

namespace quorvel {
namespace {

void adopt_display(Display* display) { linux_impl::ignore_x_errors_on(display); }

void release_display(Display* display) {
  linux_impl::forget_x_display(display);
  XCloseDisplay(display);
}

class X11Desktop final : public Desktop {
 public:
  explicit X11Desktop(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
    net_active_window_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
    wm_state_ = XInternAtom(display_, "WM_STATE", False);
    int event_base = 0, error_base = 0;
    has_screensaver_ = XScreenSaverQueryExtension(display_, &event_base, &error_base) != 0;
  }
  ~X11Desktop() override {
    if (clock_window_ != None) XDestroyWindow(display_, clock_window_);
    release_display(display_);
  }

  std::optional<ForegroundWindow> foreground_window() override {
    const auto active = window_property(root_, net_active_window_, XA_WINDOW);
    if (!active || *active == 0) return std::nullopt;
    const Window window = static_cast<Window>(*active);
    ForegroundWindow front;
    front.id = window;
    front.pid = linux_impl::x_window_pid(display_, window);
    front.window_class = linux_impl::x_window_class(display_, window);
    return front;
  }

  std::uint64_t idle_seconds() override {
    const auto info = screensaver_info();
    return info ? info->idle_ms / 1000 : 0;
  }

  std::optional<ActiveWindowState> active_window_state() override {
    return linux_impl::x_active_window_state(display_);
  }

  std::optional<ActiveWindowState> window_state(std::uint64_t window) override {
    // The X server knows at once when a window is destroyed or unmapped (closed, minimised, on a
    // desktop not shown); the window manager's lists follow a little later.
    XWindowAttributes attributes{};
    if (window == 0 || !XGetWindowAttributes(display_, static_cast<Window>(window), &attributes) ||
        attributes.map_state != IsViewable)
      return std::nullopt;
    return linux_impl::x_window_state(display_, static_cast<Window>(window));
  }

  std::string window_title(std::uint64_t window) override {
    return linux_impl::x_window_title(display_, static_cast<Window>(window));
  }

  std::string window_class(std::uint64_t window) override {
    return linux_impl::x_window_class(display_, static_cast<Window>(window));
  }

  // _NET_CLIENT_LIST_STACKING is bottom to top; the plain client list (mapping order) stands in
  // when the window manager keeps no stacking list.
  std::vector<TopLevelWindow> top_level_windows() override {
    std::vector<Window> clients = window_list(XInternAtom(display_, "_NET_CLIENT_LIST_STACKING", False));
    if (clients.empty()) clients = window_list(XInternAtom(display_, "_NET_CLIENT_LIST", False));
    else std::reverse(clients.begin(), clients.end());
    std::vector<TopLevelWindow> windows;
    windows.reserve(clients.size());
    for (const Window window : clients)
      windows.push_back({linux_impl::x_window_pid(display_, window), linux_impl::x_window_title(display_, window)});
    return windows;
  }

  // A local display is a Unix socket, whose peer credentials name the server that accepted it,
  // whatever its executable is called; a TCP connection carries none.
  std::optional<std::uint32_t> display_server_pid() override {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(ConnectionNumber(display_), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer ||
        peer.pid <= 0)
      return std::nullopt;
    return static_cast<std::uint32_t>(peer.pid);
  }

  // The focus may rest on a window inside a top-level one (a toolkit's focus proxy): the client
  // window that holds it is the nearest one up the tree that the window manager manages (it carries
  // WM_STATE).
  std::uint64_t keyboard_window() override {
    const Window focus = focus_window();
    if (focus == None) return 0;
    for (const Window window : linux_impl::x_ancestry(display_, focus).windows)
      if (has_property(window, wm_state_)) return window;
    return focus;
  }

  // Two ways at once, so that every window manager, and a bare X server, carries it out: the
  // window manager is asked to activate the window as a pager would (it then counts the window
  // active and draws it so), and the X server is told to focus it. Both carry `time`: the X server
  // ignores a focus change older than the last one, so a click elsewhere after `time` is never
  // undone; a change that the X server ignored because a later one came first (one that gave the
  // notch the keyboard again) is made again at the server's present time.
  void give_keyboard(std::uint64_t window, std::uint32_t time) override {
    const Window holder = static_cast<Window>(keyboard_window());
    const Window target = window ? static_cast<Window>(window) : next_window(holder);
    const Time stamp = time ? time : server_time();
    focus(target, holder, stamp);
    if (stamp != CurrentTime && keyboard_window() == holder && holder != target) focus(target, holder, server_time());
  }

  // The X server's present time: the time stamp of a change it reports on a window of this
  // connection (ICCCM's way, as no request answers with the time).
  std::uint32_t server_time() {
    if (clock_window_ == None) {
      XSetWindowAttributes attributes{};
      attributes.event_mask = PropertyChangeMask;
      clock_window_ = XCreateWindow(display_, root_, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                                    &attributes);
    }
    const Atom name = XInternAtom(display_, "QUORVEL_TIME", False);
    XChangeProperty(display_, clock_window_, name, XA_CARDINAL, 32, PropModeAppend, nullptr, 0);
    XEvent event{};
    XIfEvent(display_, &event, &X11Desktop::is_time_event, reinterpret_cast<XPointer>(this));
    return static_cast<std::uint32_t>(event.xproperty.time);
  }

  bool session_locked() override {
    const auto info = screensaver_info();
    if (info && info->saver_on) return true;
    return logind_.locked();
  }

 private:
  struct SaverInfo {
    std::uint64_t idle_ms = 0;
    bool saver_on = false;
  };

  std::optional<SaverInfo> screensaver_info() {
    if (!has_screensaver_) return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return std::nullopt;
    std::optional<SaverInfo> out;
    if (XScreenSaverQueryInfo(display_, root_, info)) out = SaverInfo{info->idle, info->state == ScreenSaverOn};
    XFree(info);
    return out;
  }

  static Bool is_time_event(Display*, XEvent* event, XPointer self) {
    return event->type == PropertyNotify &&
           event->xproperty.window == reinterpret_cast<X11Desktop*>(self)->clock_window_;
  }

  Window focus_window() {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == PointerRoot ? None : focus;
  }

  void focus(Window target, Window holder, Time time) {
    if (target == None) {
      // No window to go to: keys go nowhere rather than to the window that had them.
      XSetInputFocus(display_, None, RevertToNone, time);
    } else {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = target;
      event.xclient.message_type = net_active_window_;
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;  // from a pager: the user's own choice, not an application's
      event.xclient.data.l[1] = static_cast<long>(time);
      event.xclient.data.l[2] = static_cast<long>(holder);
      XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
      XSetInputFocus(display_, target, RevertToPointerRoot, time);
    }
    // Carried out before the caller goes on, say to start a program whose window the window
    // manager must see come after the change.
    XSync(display_, False);
  }

  // The window the keyboard goes to when the one it came from is gone: the topmost application
  // window on the screen that takes the keyboard, other than `holder`. Window managers differ in
  // what they do with a focus given to no window (fluxbox, icewm and xfwm4 leave it there), so the
  // choice is made here, as most of them make it: the window in front.
  Window next_window(Window holder) {
    std::vector<Window> clients = window_list(XInternAtom(display_, "_NET_CLIENT_LIST_STACKING", False));
    if (clients.empty()) clients = window_list(XInternAtom(display_, "_NET_CLIENT_LIST", False));
    for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
      if (*it == holder || !takes_keyboard(*it)) continue;
      const std::optional<ActiveWindowState> state = linux_impl::x_window_state(display_, *it);
      if (state && state->role == WindowRole::Normal) return *it;
    }
    return None;
  }

  // ICCCM: a window takes the keyboard unless its WM_HINTS say input False and it does not ask to
  // be told (WM_TAKE_FOCUS).
  bool takes_keyboard(Window window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window, &attributes) || attributes.map_state != IsViewable) return false;
    bool input = true;
    if (XWMHints* hints = XGetWMHints(display_, window)) {
      if (hints->flags & InputHint) input = hints->input != False;
      XFree(hints);
    }
    if (input) return true;
    Atom* protocols = nullptr;
    int count = 0;
    bool take_focus = false;
    if (XGetWMProtocols(display_, window, &protocols, &count)) {
      const Atom wanted = XInternAtom(display_, "WM_TAKE_FOCUS", False);
      take_focus = std::find(protocols, protocols + count, wanted) != protocols + count;
      XFree(protocols);
    }
    return take_focus;
  }

  // The first item of a 32-bit property (a window id or a cardinal).
  std::optional<unsigned long> window_property(Window window, Atom property, Atom type) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display_, window, property, 0, 1, False, type, &actual_type, &actual_format,
                                          &count, &remaining, &data);
    std::optional<unsigned long> value;
    if (status == Success && data && actual_type == type && actual_format == 32 && count >= 1)
      value = reinterpret_cast<unsigned long*>(data)[0];  // format-32 items arrive as longs
    if (data) XFree(data);
    return value;
  }

  bool has_property(Window window, Atom property) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display_, window, property, 0, 0, False, AnyPropertyType, &actual_type,
                                          &actual_format, &count, &remaining, &data);
    if (data) XFree(data);
    return status == Success && actual_type != None;
  }

  // A window-list property of the root window.
  std::vector<Window> window_list(Atom property) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<Window> list;
    if (XGetWindowProperty(display_, root_, property, 0, 4096, False, XA_WINDOW, &actual_type, &actual_format, &count,
                           &remaining, &data) == Success &&
        data && actual_type == XA_WINDOW && actual_format == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      list.assign(items, items + count);
    }
    if (data) XFree(data);
    return list;
  }

  Display* display_;
  Window root_;
  Atom net_active_window_ = None;
  Atom wm_state_ = None;
  Window clock_window_ = None;  // see server_time()
  bool has_screensaver_ = false;
  linux_impl::LogindSession logind_;
};

class X11DesktopConnector final : public DesktopConnector {
 public:
  explicit X11DesktopConnector(std::string display_name) : display_name_(std::move(display_name)) {}
  std::unique_ptr<Desktop> connect() override {
    Display* display = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
    if (!display) return nullptr;
    adopt_display(display);
    return std::make_unique<X11Desktop>(display);
  }

 private:
  std::string display_name_;
};

}  // namespace

std::shared_ptr<DesktopConnector> make_x11_desktop_connector(std::string display_name) {
  return std::make_shared<X11DesktopConnector>(std::move(display_name));
}

}  // namespace quorvel

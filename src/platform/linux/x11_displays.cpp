#include "platform/linux/x11_displays.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <thread>

#include "platform/linux/x11_tree.hpp"
#include "platform/linux/x11_window_process.hpp"
#include "platform/linux/x11_window_state.hpp"

namespace quorvel {
namespace {

using linux_impl::x_ancestry;
using linux_impl::XAncestry;
using linux_impl::x_frame_rect;
using linux_impl::x_property_longs;

std::int64_t overlap_area(const ScreenRect& a, const ScreenRect& b) {
  const std::int64_t w = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
  const std::int64_t h = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  return w > 0 && h > 0 ? w * h : 0;
}

std::int64_t area(const ScreenRect& r) { return overlap_area(r, r); }

std::int32_t clamp_i32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

class X11Displays final : public Displays {
 public:
  explicit X11Displays(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
    int event_base = 0, error_base = 0;
    has_randr_ = XRRQueryExtension(display_, &event_base, &error_base) != 0;
  }
  ~X11Displays() override {
    linux_impl::forget_x_display(display_);
    XCloseDisplay(display_);
  }

  ScreenLayout layout() override {
    if (following_layout_) {
      // One round trip: every change the server made before it answers is queued by then.
      XSync(display_, False);
      take_layout_events();
      if (cached_layout_ && !layout_changed_) return *cached_layout_;
      layout_changed_ = false;
      cached_layout_ = read_layout();
      return *cached_layout_;
    }
    return read_layout();
  }

  void follow_layout_changes() override {
    if (following_layout_) return;
    following_layout_ = true;
    int error_base = 0;
    if (has_randr_ && XRRQueryExtension(display_, &randr_event_base_, &error_base))
      XRRSelectInput(display_, root_, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    select_on_root(PropertyChangeMask | StructureNotifyMask);
    for (const char* name : {"_NET_CLIENT_LIST", "_NET_WORKAREA", "_NET_CURRENT_DESKTOP", "_NET_WM_STRUT",
                             "_NET_WM_STRUT_PARTIAL", "_NET_WM_WINDOW_TYPE"})
      layout_atoms_.push_back(XInternAtom(display_, name, False));
    cached_layout_.reset();
  }

  std::vector<DisplayMonitor> monitors() override {
    auto out = read_monitors();
    for (DisplayMonitor& m : out) m.work = m.rect;
    return out;
  }

  std::optional<ScreenRect> window_rect(std::uint64_t window) override {
    return x_frame_rect(display_, static_cast<Window>(window));
  }

  bool wait_for_restack(std::chrono::milliseconds timeout) override {
    if (!watch_stacking()) {
      std::this_thread::sleep_for(timeout);
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (take_restack_events()) return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      const int wait = static_cast<int>(std::min<std::int64_t>(left.count(), std::numeric_limits<int>::max()));
      if (poll(&fd, 1, wait) <= 0) return take_restack_events();
    }
  }

  std::optional<std::vector<WindowOver>> windows_over(std::uint64_t window, const ScreenRect& area,
                                                      bool below_too) override {
    // The X server's own stacking: the root's children, bottom to top. (Some window managers keep
    // _NET_CLIENT_LIST_STACKING in the order windows were mapped: fluxbox.)
    const std::optional<Window> self = top_level_of(static_cast<Window>(window));
    if (!self) return std::nullopt;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, root_, &root, &parent, &children, &count)) return std::nullopt;
    const std::vector<Window> stacking(children, children + count);
    if (children) XFree(children);
    if (std::find(stacking.begin(), stacking.end(), *self) == stacking.end()) return std::nullopt;
    const Atom above_state = XInternAtom(display_, "_NET_WM_STATE_ABOVE", False);
    const unsigned long own_client = linux_impl::x_window_client(display_, static_cast<Window>(window));
    std::vector<WindowOver> out;
    // Top down; the windows under it only when asked (most of a desktop's are).
    bool above = true;
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
      if (*it == *self) {
        if (!below_too) break;
        above = false;
        continue;
      }
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(display_, *it, &attrs) || attrs.map_state != IsViewable || attrs.c_class == InputOnly)
        continue;
      // A child of the root: its place is in root coordinates.
      const ScreenRect frame{attrs.x, attrs.y, clamp_i32(std::int64_t{attrs.x} + attrs.width + 2 * attrs.border_width),
                             clamp_i32(std::int64_t{attrs.y} + attrs.height + 2 * attrs.border_width)};
      if (overlap_area(frame, area) == 0) continue;
      // What the window says of itself is on the client window inside the window manager's frame
      // (which may be an override-redirect window itself: fluxbox's are). Any other
      // override-redirect window is a popup (a menu, a tooltip), which is gone again soon.
      const std::optional<Window> managed = client_in(*it);
      if (!managed && attrs.override_redirect) continue;
      const Window client = managed.value_or(*it);
      const auto states = x_property_longs(display_, client, "_NET_WM_STATE", XA_ATOM, 64);
      WindowOver over;
      over.stacked_above = above;
      over.kept_above = std::find(states.begin(), states.end(), above_state) != states.end();
      over.id = client;
      over.own = own_client != 0 && linux_impl::x_window_client(display_, client) == own_client;
      out.push_back(over);
    }
    return out;
  }

  std::optional<PointerState> pointer() override {
    Window root = None, child = None;
    int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
    unsigned int mask = 0;
    const Bool same_screen = XQueryPointer(display_, root_, &root, &child, &root_x, &root_y, &win_x, &win_y, &mask);
    // Pointer events that came in before the reply are older than this reading; none pile up.
    discard_queued_events(QueuedAlready);
    if (!same_screen) return std::nullopt;
    return PointerState{root_x, root_y, (mask & Button1Mask) != 0};
  }

  bool wait_for_pointer_activity(std::chrono::milliseconds timeout, std::optional<std::uint64_t> window) override {
    if (!watch_pointer()) return true;
    watch_crossings(window ? static_cast<Window>(*window) : None);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (discard_queued_events(QueuedAfterReading) > 0) return true;
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      const int wait = static_cast<int>(std::min<std::int64_t>(left.count(), std::numeric_limits<int>::max()));
      // A reply or an error that woke it is no activity: wait on for the rest of the time.
      if (poll(&fd, 1, wait) == 0) return discard_queued_events(QueuedAfterReading) > 0;
    }
  }

 private:
  ScreenLayout read_layout() {
    ScreenLayout out;
    out.monitors = read_monitors();
    const std::vector<DesktopPanel> panels = read_panels();

    for (DisplayMonitor& m : out.monitors) {
      m.work = m.rect;
      for (const DesktopPanel& p : panels) {
        if (overlap_area(p.band, m.rect) == 0) continue;
        switch (p.edge) {
          case ScreenEdge::Top: m.work.top = std::max(m.work.top, p.band.bottom); break;
          case ScreenEdge::Bottom: m.work.bottom = std::min(m.work.bottom, p.band.top); break;
          case ScreenEdge::Left: m.work.left = std::max(m.work.left, p.band.right); break;
          case ScreenEdge::Right: m.work.right = std::min(m.work.right, p.band.left); break;
        }
      }
    }
    // Without panels of our own to go by, the window manager's work area may still know of some.
    if (panels.empty()) {
      if (auto work = desktop_work_area()) {
        for (DisplayMonitor& m : out.monitors) {
          const ScreenRect cut{std::max(m.rect.left, work->left), std::max(m.rect.top, work->top),
                               std::min(m.rect.right, work->right), std::min(m.rect.bottom, work->bottom)};
          if (area(cut) > 0) m.work = cut;
        }
      }
    }

    const auto primary = std::find_if(out.monitors.begin(), out.monitors.end(), [](auto& m) { return m.primary; });
    const ScreenRect primary_rect =
        primary != out.monitors.end() ? primary->rect : out.monitors.empty() ? ScreenRect{} : out.monitors[0].rect;
    std::int64_t best = 0;
    for (const DesktopPanel& p : panels) {
      if (overlap_area(p.band, primary_rect) == 0) continue;
      if (area(p.band) > best) best = area(p.band), out.taskbar = p;
    }
    return out;
  }

  std::vector<DisplayMonitor> read_monitors() {
    std::vector<DisplayMonitor> out;
    if (has_randr_) {
      int count = 0;
      XRRMonitorInfo* monitors = XRRGetMonitors(display_, root_, True, &count);
      for (int i = 0; monitors && i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        DisplayMonitor d;
        d.rect = {m.x, m.y, m.x + m.width, m.y + m.height};
        d.primary = m.primary != 0;
        out.push_back(d);
      }
      if (monitors) XRRFreeMonitors(monitors);
    }
    if (out.empty()) {
      const int screen = DefaultScreen(display_);
      DisplayMonitor d;
      d.rect = {0, 0, DisplayWidth(display_, screen), DisplayHeight(display_, screen)};
      d.primary = true;
      out.push_back(d);
    }
    return out;
  }

  // Dock windows that reserve a band along a screen edge.
  std::vector<DesktopPanel> read_panels() {
    std::vector<DesktopPanel> out;
    const Atom dock_type = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    const auto clients = x_property_longs(display_, root_, "_NET_CLIENT_LIST", XA_WINDOW, 4096);
    for (unsigned long client : clients) {
      // A window's reservations and type may change later: while following, it reports that.
      if (following_layout_ && watched_clients_.insert(client).second)
        XSelectInput(display_, static_cast<Window>(client), PropertyChangeMask);
      auto strut = x_property_longs(display_, client, "_NET_WM_STRUT_PARTIAL", XA_CARDINAL, 12);
      if (strut.size() < 4) strut = x_property_longs(display_, client, "_NET_WM_STRUT", XA_CARDINAL, 4);
      if (strut.size() < 4) continue;
      const auto types = x_property_longs(display_, client, "_NET_WM_WINDOW_TYPE", XA_ATOM, 16);
      if (std::find(types.begin(), types.end(), dock_type) == types.end()) continue;
      // left, right, top, bottom: the largest reservation names the edge.
      const unsigned long* widest = std::max_element(strut.data(), strut.data() + 4);
      if (*widest == 0) continue;
      static constexpr ScreenEdge kEdges[] = {ScreenEdge::Left, ScreenEdge::Right, ScreenEdge::Top, ScreenEdge::Bottom};
      DesktopPanel panel;
      panel.edge = kEdges[widest - strut.data()];
      // The band the panel reserves, as the struts say: that is what windows must keep clear of,
      // wherever the panel window itself happens to be.
      panel.band = band_from_strut(strut, panel.edge);
      out.push_back(panel);
    }
    return out;
  }

  ScreenRect band_from_strut(const std::vector<unsigned long>& s, ScreenEdge edge) const {
    const int screen = DefaultScreen(display_);
    const auto w = static_cast<std::int32_t>(DisplayWidth(display_, screen));
    const auto h = static_cast<std::int32_t>(DisplayHeight(display_, screen));
    const bool partial = s.size() >= 12;
    // Any client may set struts: sums are taken wide and clamped, never overflowed.
    auto at = [&](std::size_t i) { return std::int64_t{static_cast<std::int32_t>(s[i])}; };
    auto end = [&](std::size_t i) { return clamp_i32(at(i) + 1); };
    auto from = [&](std::int64_t size, std::size_t i) { return clamp_i32(size - at(i)); };
    switch (edge) {
      case ScreenEdge::Left: return {0, partial ? clamp_i32(at(4)) : 0, clamp_i32(at(0)), partial ? end(5) : h};
      case ScreenEdge::Right: return {from(w, 1), partial ? clamp_i32(at(6)) : 0, w, partial ? end(7) : h};
      case ScreenEdge::Top: return {partial ? clamp_i32(at(8)) : 0, 0, partial ? end(9) : w, clamp_i32(at(2))};
      case ScreenEdge::Bottom: return {partial ? clamp_i32(at(10)) : 0, from(h, 3), partial ? end(11) : w, h};
    }
    return {};
  }

  // The current desktop's _NET_WORKAREA.
  std::optional<ScreenRect> desktop_work_area() {
    const auto areas = x_property_longs(display_, root_, "_NET_WORKAREA", XA_CARDINAL, 4 * 64);
    if (areas.size() < 4) return std::nullopt;
    const auto current = x_property_longs(display_, root_, "_NET_CURRENT_DESKTOP", XA_CARDINAL, 1);
    // The desktop number is checked before it is scaled: 0xFFFFFFFF arrives sign-extended and
    // times four would wrap to an index before the list.
    const std::size_t desktops = areas.size() / 4;
    const std::size_t i = !current.empty() && current[0] < desktops ? current[0] * 4 : 0;
    auto at = [&](std::size_t k) { return std::int64_t{static_cast<std::int32_t>(areas[k])}; };
    return ScreenRect{clamp_i32(at(i)), clamp_i32(at(i + 1)), clamp_i32(at(i) + at(i + 2)),
                      clamp_i32(at(i + 1) + at(i + 3))};
  }

  // The input extension's raw pointer events (device motion and buttons) reach this connection
  // from the first wait on; false without the extension's version 2.1 or later, from which on they
  // come whoever holds a grab of the pointer.
  bool watch_pointer() {
    if (pointer_watch_ == Watch::Unknown) {
      int opcode = 0, event = 0, error = 0, major = 2, minor = 2;
      pointer_watch_ = Watch::Unavailable;
      if (XQueryExtension(display_, "XInputExtension", &opcode, &event, &error) &&
          XIQueryVersion(display_, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1))) {
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawMotion);
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        if (XISelectEvents(display_, root_, &mask, 1) == Success) pointer_watch_ = Watch::On;
        XSync(display_, False);
      }
    }
    return pointer_watch_ == Watch::On;
  }

  // The pointer crossing into or out of `window` reaches this connection (beside any other
  // client's selection on it): that is how a warp onto the window shows.
  void watch_crossings(Window window) {
    if (window == crossing_window_) return;
    if (crossing_window_ != None) XSelectInput(display_, crossing_window_, NoEventMask);
    if (window != None) XSelectInput(display_, window, EnterWindowMask | LeaveWindowMask);
    crossing_window_ = window;
    XFlush(display_);
  }

  // Root's own changes and those of its children reach this connection from the first wait on.
  bool watch_stacking() {
    if (stacking_watch_ == Watch::Unknown) {
      stacking_atom_ = XInternAtom(display_, "_NET_CLIENT_LIST_STACKING", False);
      select_on_root(SubstructureNotifyMask | PropertyChangeMask);
      XSync(display_, False);
      stacking_watch_ = Watch::On;
    }
    return stacking_watch_ == Watch::On;
  }

  // Reads what has arrived; true when any of it changed the stacking.
  bool take_restack_events() {
    bool changed = false;
    for (int count = XEventsQueued(display_, QueuedAfterReading); count > 0; --count) {
      XEvent event;
      XNextEvent(display_, &event);
      switch (event.type) {
        case ConfigureNotify:
        case MapNotify:
        case UnmapNotify:
        case CirculateNotify:
        case ReparentNotify:
          changed = true;
          break;
        case PropertyNotify:
          changed = changed || event.xproperty.atom == stacking_atom_;
          break;
        default:
          break;
      }
    }
    return changed;
  }

  // The root's child that holds `window` (the window manager's frame, or the window itself).
  std::optional<Window> top_level_of(Window window) {
    const XAncestry chain = x_ancestry(display_, window);
    if (!chain.complete || chain.root != root_) return std::nullopt;
    return chain.windows.back();
  }

  // The client window a window manager's frame holds: the first window at most three levels down
  // that carries WM_STATE, which the window manager sets on the windows it manages (as xprop and
  // xwininfo find it); nullopt when none does (no window manager reparents `frame`).
  std::optional<Window> client_in(Window frame, int depth = 3) {
    const Atom wm_state = XInternAtom(display_, "WM_STATE", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const bool managed = XGetWindowProperty(display_, frame, wm_state, 0, 0, False, AnyPropertyType, &type, &format,
                                            &items, &after, &data) == Success &&
                         type != None;
    if (data) XFree(data);
    if (managed) return frame;
    if (depth == 0) return std::nullopt;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, frame, &root, &parent, &children, &count)) return std::nullopt;
    const std::vector<Window> inside(children, children + count);
    if (children) XFree(children);
    for (auto it = inside.rbegin(); it != inside.rend(); ++it)
      if (std::optional<Window> client = client_in(*it, depth - 1)) return client;
    return std::nullopt;
  }

  // A connection's selection on a window is one mask: each watch adds its bits.
  void select_on_root(long mask) {
    root_mask_ |= mask;
    XSelectInput(display_, root_, root_mask_);
  }

  // Reads what has arrived; notes whether any of it may have changed the layout.
  void take_layout_events() {
    bool clients_changed = false;
    for (int count = XEventsQueued(display_, QueuedAlready); count > 0; --count) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == PropertyNotify) {
        const Atom atom = event.xproperty.atom;
        if (std::find(layout_atoms_.begin(), layout_atoms_.end(), atom) != layout_atoms_.end()) layout_changed_ = true;
        if (atom == layout_atoms_[0]) clients_changed = true;
      } else if (event.type == ConfigureNotify && event.xconfigure.window == root_) {
        layout_changed_ = true;  // the screen's size
      } else if (randr_event_base_ && event.type >= randr_event_base_ &&
                 event.type < randr_event_base_ + RRNumberEvents) {
        XRRUpdateConfiguration(&event);
        layout_changed_ = true;
      }
    }
    // Windows that left the list are forgotten (the next reading watches the ones on it).
    if (clients_changed) watched_clients_.clear();
  }

  int discard_queued_events(int mode) {
    const int count = XEventsQueued(display_, mode);
    XEvent event;
    for (int i = 0; i < count; ++i) XNextEvent(display_, &event);
    return count;
  }

  enum class Watch { Unknown, On, Unavailable };

  Display* display_;
  Window root_;
  bool has_randr_ = false;
  Watch pointer_watch_ = Watch::Unknown;
  Window crossing_window_ = None;
  Watch stacking_watch_ = Watch::Unknown;
  Atom stacking_atom_ = 0;
  long root_mask_ = 0;
  // The layout cache (follow_layout_changes()).
  bool following_layout_ = false;
  bool layout_changed_ = false;
  int randr_event_base_ = 0;
  std::vector<Atom> layout_atoms_;  // _NET_CLIENT_LIST first
  std::set<unsigned long> watched_clients_;
  std::optional<ScreenLayout> cached_layout_;
};

class X11DisplaysConnector final : public DisplaysConnector {
 public:
  explicit X11DisplaysConnector(std::string display_name) : display_name_(std::move(display_name)) {}
  std::unique_ptr<Displays> connect() override {
    Display* display = XOpenDisplay(display_name_.empty() ? nullptr : display_name_.c_str());
    if (!display) return nullptr;
    linux_impl::ignore_x_errors_on(display);
    return std::make_unique<X11Displays>(display);
  }

 private:
  std::string display_name_;
};

}  // namespace

std::shared_ptr<DisplaysConnector> make_x11_displays_connector(std::string display_name) {
  return std::make_shared<X11DisplaysConnector>(std::move(display_name));
}

}  // namespace quorvel

/*
 * Reads EWMH state through Xlib on connections that may live on different threads. A process-wide
 * error handler, installed once, drops errors for displays registered in g_ignored and passes all
 * other errors to the handler that was there before. g_mutex guards that set. x_property_longs is
 * the reader the rest build on. read_window_state combines a window's type, state, pid, frame
 * extents and rectangle. x_active_window_state and x_window_state choose which window to read, and
 * x_window_state first drops windows that are unlisted, hidden or on another desktop.
 */
#include "platform/linux/x11_window_state.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <mutex>
#include <set>

namespace quorvel::linux_impl {
namespace {

std::mutex g_mutex;
std::set<Display*> g_ignored;
XErrorHandler g_previous = nullptr;

// Xlib ignores the handler's return value, so returning 0 here simply swallows errors on
// registered displays.
int on_x_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(g_mutex);
    if (g_ignored.count(display)) return 0;
  }
  return g_previous ? g_previous(display, event) : 0;
}

bool has_atom(const std::vector<unsigned long>& atoms, Atom atom) {
  return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
}

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

}  // namespace

// The display is registered before the handler can run for it. call_once records the earlier
// handler only once, so on_x_error never chains to itself.
void ignore_x_errors_on(Display* display) {
  static std::once_flag installed;
  {
    std::lock_guard lock(g_mutex);
    g_ignored.insert(display);
  }
  std::call_once(installed, [] { g_previous = XSetErrorHandler(on_x_error); });
}

// Call this before XCloseDisplay. A later connection can get the same Display address and would
// otherwise have its errors ignored too.
void forget_x_display(Display* display) {
  std::lock_guard lock(g_mutex);
  g_ignored.erase(display);
}

std::vector<unsigned long> x_property_longs(Display* display, unsigned long window, const char* property,
                                            unsigned long type, long max_items) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> out;
  // max_items counts 32-bit units. Anything beyond that is left unread, and `remaining` is not
  // checked.
  const int status = XGetWindowProperty(display, window, atom(display, property), 0, max_items, False, type,
                                        &actual_type, &actual_format, &count, &remaining, &data);
  // When the type differs, no items are returned, so a property of another type reads as empty.
  if (status == Success && data && actual_type == type && actual_format == 32) {
    const auto* items = reinterpret_cast<const unsigned long*>(data);  // format-32 items arrive as longs
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

// Example: a window at root (100,50), 800x600, border 0, with extents left 4, right 4, top 30,
// bottom 4, gives edges 96, 20, 904 and 654. XTranslateCoordinates gives the origin inside the
// border, so the border width is subtracted on each side.
std::optional<ScreenRect> x_frame_rect(Display* display, unsigned long window) {
  Window root = None;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth)) return std::nullopt;
  Window child = None;
  int root_x = 0, root_y = 0;
  if (!XTranslateCoordinates(display, window, root, 0, 0, &root_x, &root_y, &child)) return std::nullopt;
  const auto extents = x_property_longs(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
  // A frame is only counted when exactly four extents are present; otherwise all four are taken as
  // 0.
  const long left = extents.size() == 4 ? static_cast<long>(extents[0]) : 0;
  const long right = extents.size() == 4 ? static_cast<long>(extents[1]) : 0;
  const long top = extents.size() == 4 ? static_cast<long>(extents[2]) : 0;
  const long bottom = extents.size() == 4 ? static_cast<long>(extents[3]) : 0;
  const long b = static_cast<long>(border);
  return ScreenRect{static_cast<std::int32_t>(root_x - b - left), static_cast<std::int32_t>(root_y - b - top),
                    static_cast<std::int32_t>(root_x + static_cast<long>(width) + b + right),
                    static_cast<std::int32_t>(root_y + static_cast<long>(height) + b + bottom)};
}

namespace {

ActiveWindowState read_window_state(Display* display, Window window) {
  ActiveWindowState state;
  state.id = window;
  const auto types = x_property_longs(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, 16);
  // Desktop is checked before dock, so a window that carries both types is a Desktop. With neither
  // type, the role keeps its default.
  if (has_atom(types, atom(display, "_NET_WM_WINDOW_TYPE_DESKTOP"))) state.role = WindowRole::Desktop;
  else if (has_atom(types, atom(display, "_NET_WM_WINDOW_TYPE_DOCK"))) state.role = WindowRole::Panel;

  const auto states = x_property_longs(display, window, "_NET_WM_STATE", XA_ATOM, 32);
  state.fullscreen = has_atom(states, atom(display, "_NET_WM_STATE_FULLSCREEN"));
  // The window counts as maximized only when it is maximized in both directions.
  state.maximized = has_atom(states, atom(display, "_NET_WM_STATE_MAXIMIZED_VERT")) &&
                    has_atom(states, atom(display, "_NET_WM_STATE_MAXIMIZED_HORZ"));

  const auto pid = x_property_longs(display, window, "_NET_WM_PID", XA_CARDINAL, 1);
  // _NET_WM_PID is taken as the window reports it, with no check that the process exists.
  if (!pid.empty()) state.pid = static_cast<std::uint32_t>(pid[0]);

  const auto extents = x_property_longs(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
  state.decorated = std::any_of(extents.begin(), extents.end(), [](unsigned long v) { return v != 0; });
  state.rect = x_frame_rect(display, window);
  return state;
}

}  // namespace

std::optional<ActiveWindowState> x_active_window_state(Display* display) {
  const Window root = DefaultRootWindow(display);
  const auto active = x_property_longs(display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW, 1);
  // Returns nullopt when there is no active window, or when the property names 0 or the root
  // itself.
  if (active.empty() || active[0] == 0 || active[0] == root) return std::nullopt;
  return read_window_state(display, active[0]);
}

std::optional<ActiveWindowState> x_window_state(Display* display, unsigned long window) {
  const Window root = DefaultRootWindow(display);
  // The client list is read up to 65536 entries, and the window must appear in it.
  const auto clients = x_property_longs(display, root, "_NET_CLIENT_LIST", XA_WINDOW, 65536);
  if (window == 0 || std::find(clients.begin(), clients.end(), window) == clients.end()) return std::nullopt;
  const auto states = x_property_longs(display, window, "_NET_WM_STATE", XA_ATOM, 32);
  if (has_atom(states, atom(display, "_NET_WM_STATE_HIDDEN"))) return std::nullopt;
  constexpr unsigned long kAllDesktops = 0xFFFFFFFF;
  const auto desktop = x_property_longs(display, window, "_NET_WM_DESKTOP", XA_CARDINAL, 1);
  const auto current = x_property_longs(display, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL, 1);
  // Format-32 values come back as longs and can be sign-extended, so the mask turns a stored
  // all-desktops value back into 0xFFFFFFFF before comparing. When either desktop property is
  // missing, the window is kept.
  if (!desktop.empty() && !current.empty() && (desktop[0] & kAllDesktops) != kAllDesktops && desktop[0] != current[0])
    return std::nullopt;
  return read_window_state(display, window);
}

std::string x_window_title(Display* display, unsigned long window) {
  std::string title;
  const Atom utf8 = atom(display, "UTF8_STRING");
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  // _NET_WM_NAME is read as up to 256 32-bit units, that is 1024 bytes of UTF-8.
  if (XGetWindowProperty(display, window, atom(display, "_NET_WM_NAME"), 0, 256, False, utf8, &actual_type,
                         &actual_format, &count, &remaining, &data) == Success &&
      data && actual_type == utf8 && actual_format == 8) {
    title.assign(reinterpret_cast<const char*>(data), count);
  }
  if (data) XFree(data);
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) title = name;
    if (name) XFree(name);
  }
  // At most 127 characters, cut between UTF-8 sequences.
  std::size_t chars = 0, i = 0;
  // Continuation bytes (10xxxxxx) are not counted, so the loop stops at the 128th lead byte.
  // Example: 200 ASCII characters stop at i = 127 and are cut to 127.
  for (; i < title.size(); ++i) {
    if ((static_cast<unsigned char>(title[i]) & 0xC0) == 0x80) continue;
    if (chars++ == 127) break;
  }
  title.resize(i);
  return title;
}

}  // namespace quorvel::linux_impl

#include "shell/window_hints.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <array>
#include <optional>
#include <vector>

namespace quorvel {

namespace {

constexpr unsigned long kAllDesktops = 0xFFFFFFFF;

// GDK lists WM_TAKE_FOCUS among every window's protocols. With it a window that takes no focus
// from the window manager still asks to be told when it could ("globally active"), and window
// managers then count it among the windows that focus cycling may reach.
void drop_take_focus(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const ::Window xid = GDK_WINDOW_XID(gdk);
  const Atom take_focus = XInternAtom(display, "WM_TAKE_FOCUS", False);
  Atom* protocols = nullptr;
  int count = 0;
  if (!XGetWMProtocols(display, xid, &protocols, &count)) return;
  std::vector<Atom> kept;
  for (int i = 0; i < count; ++i)
    if (protocols[i] != take_focus) kept.push_back(protocols[i]);
  const bool had = static_cast<int>(kept.size()) != count;
  XFree(protocols);
  if (had) XSetWMProtocols(display, xid, kept.data(), static_cast<int>(kept.size()));
}

// A cardinal property of `xid` (one value), or nullopt when it is not set.
std::optional<unsigned long> cardinal(Display* display, ::Window xid, const char* name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int status = XGetWindowProperty(display, xid, XInternAtom(display, name, False), 0, 1, False, XA_CARDINAL,
                                        &type, &format, &count, &after, &data);
  std::optional<unsigned long> value;
  if (status == Success && type == XA_CARDINAL && format == 32 && count == 1 && data)
    value = *reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFUL;
  if (data) XFree(data);
  return value;
}

// A request to the window manager about `xid`, as EWMH has clients send them: to the root window.
// `data`: the message's five items, each in the place its message type gives it (the source of a
// request is l[1] for _NET_WM_DESKTOP, l[3] for _NET_WM_STATE).
void ask_window_manager(Display* display, ::Window xid, const char* type, const std::array<long, 5>& data) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = xid;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  for (std::size_t i = 0; i < data.size(); ++i) event.xclient.data.l[i] = data[i];
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
}

constexpr long kFromApplication = 1;  // a request's source: an application, not a pager

constexpr const char* kPinKey = "quorvel-workspace-pin";

// What the workspace watch keeps per window.
struct WorkspacePin {
  // The single workspace the window manager last put the window on, so that one that answers a
  // request by putting it there again is not asked again and again.
  std::optional<unsigned long> last_single;
  // The workspace the window was asked onto on the way to all of them (see put_on_every_workspace).
  std::optional<unsigned long> asked_current;
};

gboolean on_property(GtkWidget* widget, GdkEventProperty* event, gpointer data) {
  static const GdkAtom desktop_atom = gdk_atom_intern_static_string("_NET_WM_DESKTOP");
  if (event->atom != desktop_atom || event->state != GDK_PROPERTY_NEW_VALUE) return FALSE;
  auto* pin = static_cast<WorkspacePin*>(data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return FALSE;
  GdkDisplay* gdk_display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(gdk_display);
  const std::optional<unsigned long> desktop = cardinal(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), "_NET_WM_DESKTOP");
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  if (!desktop || *desktop == kAllDesktops) {
    pin->last_single.reset();
    pin->asked_current.reset();
    return FALSE;
  }
  if (pin->asked_current == desktop || pin->last_single == desktop) return FALSE;
  pin->last_single = desktop;
  put_on_every_workspace(GTK_WINDOW(widget));
  return FALSE;
}

constexpr const char* kPressRuleKey = "quorvel-press-rule";

gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* window = static_cast<GtkWindow*>(data);
  if (gtk_window_has_toplevel_focus(window)) return FALSE;
  if (const auto* rule = static_cast<PressRule*>(g_object_get_data(G_OBJECT(window), kPressRuleKey));
      rule && *rule && !(*rule)(static_cast<std::uint32_t>(event->time)))
    return FALSE;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return FALSE;
  GdkDisplay* gdk_display = gdk_window_get_display(gdk);
  // The press's own time: the X server ignores a focus change older than the last one, so a
  // later click elsewhere is never undone.
  gdk_x11_display_error_trap_push(gdk_display);
  XSetInputFocus(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), RevertToParent, event->time);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  return FALSE;  // the press goes on to the page
}

}  // namespace

void mark_tool_window(GtkWindow* window) {
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DOCK);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_skip_pager_hint(window, TRUE);
  gtk_window_set_focus_on_map(window, FALSE);
  gtk_window_set_accept_focus(window, FALSE);
  gtk_window_stick(window);
  drop_take_focus(window);
}

void take_keyboard_on_press(GtkWindow* window, GtkWidget* content) {
  g_signal_connect_object(content, "button-press-event", G_CALLBACK(on_press), window, GConnectFlags{});
}

void set_press_rule(GtkWindow* window, PressRule rule) {
  g_object_set_data_full(G_OBJECT(window), kPressRuleKey, new PressRule(std::move(rule)),
                         [](gpointer data) { delete static_cast<PressRule*>(data); });
}

void put_on_every_workspace(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  if (!gtk_widget_get_mapped(GTK_WIDGET(window))) {
    // Not shown yet: sticky and on every workspace from its first map.
    gtk_window_stick(window);
    return;
  }
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  const ::Window xid = GDK_WINDOW_XID(gdk);
  GdkDisplay* gdk_display = gdk_window_get_display(gdk);
  gdk_x11_display_error_trap_push(gdk_display);
  // First onto the workspace the user is on: a window manager that hid the window when it moved it
  // away (fluxbox) keeps it hidden when it is only made sticky again.
  if (const auto current = cardinal(display, DefaultRootWindow(display), "_NET_CURRENT_DESKTOP")) {
    if (auto* pin = static_cast<WorkspacePin*>(g_object_get_data(G_OBJECT(window), kPinKey)))
      pin->asked_current = current;
    ask_window_manager(display, xid, "_NET_WM_DESKTOP", {static_cast<long>(*current), kFromApplication});
  }
  ask_window_manager(display, xid, "_NET_WM_STATE",
                     {1 /* add */, static_cast<long>(XInternAtom(display, "_NET_WM_STATE_STICKY", False)), 0,
                      kFromApplication});
  ask_window_manager(display, xid, "_NET_WM_DESKTOP", {static_cast<long>(kAllDesktops), kFromApplication});
  XFlush(display);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

void keep_on_every_workspace(GtkWindow* window) {
  auto* pin = new WorkspacePin{};
  g_object_set_data_full(G_OBJECT(window), kPinKey, pin, [](gpointer data) { delete static_cast<WorkspacePin*>(data); });
  gtk_widget_add_events(GTK_WIDGET(window), GDK_PROPERTY_CHANGE_MASK);
  g_signal_connect(window, "property-notify-event", G_CALLBACK(on_property), pin);
}

}  // namespace quorvel

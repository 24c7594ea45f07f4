#include "platform/linux/x11_window_process.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

#include "platform/linux/x11_window_state.hpp"

namespace quorvel::linux_impl {
namespace {

// Client ids (and with them the pid) came with X-Resource 1.2.
bool has_client_ids(Display* display) {
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XResQueryExtension(display, &event_base, &error_base)) return false;
  if (!XResQueryVersion(display, &major, &minor)) return false;
  return major > 1 || (major == 1 && minor >= 2);
}

}  // namespace

std::uint32_t x_window_pid(Display* display, unsigned long window) {
  if (!has_client_ids(display)) {
    const auto pid = x_property_longs(display, window, "_NET_WM_PID", XA_CARDINAL, 1);
    return !pid.empty() && pid[0] > 0 && pid[0] <= UINT32_MAX ? static_cast<std::uint32_t>(pid[0]) : 0;
  }
  XResClientIdSpec spec{static_cast<XID>(window), XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  std::uint32_t pid = 0;
  if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
    for (long i = 0; i < count; ++i) {
      if (XResGetClientIdType(&values[i]) != XRES_CLIENT_ID_PID) continue;
      const pid_t found = XResGetClientPid(&values[i]);
      if (found > 0) pid = static_cast<std::uint32_t>(found);
    }
    XResClientIdsDestroy(count, values);
  }
  // The server answers by the id's client part alone, whether or not the window is still there:
  // for a window already destroyed (the window manager names a closed window as the active one
  // for a while) that is the client that made it, or a newer client that has taken its place. The
  // window is looked at after the query, so a pid given here was its owner's while it still existed.
  XWindowAttributes attributes{};
  if (pid != 0 && !XGetWindowAttributes(display, static_cast<Window>(window), &attributes)) return 0;
  return pid;
}

unsigned long x_window_client(Display* display, unsigned long window) {
  if (!has_client_ids(display)) return 0;
  XResClientIdSpec spec{static_cast<XID>(window), XRES_CLIENT_ID_XID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  unsigned long client = 0;
  if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
    for (long i = 0; i < count; ++i)
      if (XResGetClientIdType(&values[i]) == XRES_CLIENT_ID_XID) client = values[i].spec.client;
    XResClientIdsDestroy(count, values);
  }
  return client;
}

std::string x_window_class(Display* display, unsigned long window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return {};
  std::string name;
  if (hint.res_class && *hint.res_class) name = hint.res_class;
  else if (hint.res_name) name = hint.res_name;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return name;
}

}  // namespace quorvel::linux_impl

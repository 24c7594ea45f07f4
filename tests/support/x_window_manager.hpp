#pragma once
// Knowing that a window manager has taken over a display. Header-only and Xlib-only, so that only
// the tests that include it link Xlib; include it after every other header, since Xlib defines
// macros (None, Status) that clash with them.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

namespace quorvel::testing {

// The windows on the root window's _NET_CLIENT_LIST; nothing when the list is not published.
inline bool x_client_list(Display* d, std::vector<Window>& clients) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), 0, 1024, False,
                     AnyPropertyType, &type, &format, &count, &remaining, &data);
  clients.clear();
  if (data && format == 32) {
    const auto* ids = reinterpret_cast<const unsigned long*>(data);  // Xlib hands 32-bit items as longs
    clients.assign(ids, ids + count);
  }
  if (data) XFree(data);
  return type != 0;  // the property exists, even with no client in it
}

// Whether the window manager on `name` takes in windows. openbox publishes its client list before
// it has finished starting, and a window mapped in that gap can be left unmapped for good (its map
// request is never acted on). So probe windows are mapped, a fresh one every half second, until
// one joins the list. The probe is destroyed again and the answer comes once it has left the list,
// so a test that counts clients starts from none. Gives up after `limit`, or as soon as `alive`
// says the window manager has exited.
inline bool x_window_manager_takes_windows(const std::string& name, std::chrono::milliseconds limit,
                                           const std::function<bool()>& alive) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Display* d = nullptr;
  while (!(d = XOpenDisplay(name.c_str()))) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  std::vector<Window> clients;
  // Polls `done` until it holds (true), `alive` fails, or `until` passes (false).
  const auto poll = [&](const std::function<bool()>& done, std::chrono::steady_clock::time_point until) {
    while (true) {
      if (done()) return true;
      if (!alive() || std::chrono::steady_clock::now() >= std::min(until, deadline)) return false;
      std::this_thread::sleep_for(20ms);
    }
  };
  const auto listed = [&](Window w) { return std::find(clients.begin(), clients.end(), w) != clients.end(); };
  bool taken = false;
  if (poll([&] { return x_client_list(d, clients); }, deadline)) {
    while (!taken && alive() && std::chrono::steady_clock::now() < deadline) {
      const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
      XMapWindow(d, probe);
      XFlush(d);
      taken = poll([&] { return x_client_list(d, clients) && listed(probe); }, std::chrono::steady_clock::now() + 500ms);
      XDestroyWindow(d, probe);
      XSync(d, False);
      if (taken) taken = poll([&] { return x_client_list(d, clients) && !listed(probe); }, deadline);
    }
  }
  XCloseDisplay(d);
  return taken;
}

}  // namespace quorvel::testing

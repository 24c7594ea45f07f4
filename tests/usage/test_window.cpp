// A plain X11 top-level window for the desktop tests: it names its process in _NET_WM_PID, maps
// itself and stays until it is killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "test window: no display\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10, 320, 200, 0, BlackPixel(display, screen),
                                      WhitePixel(display, screen));
  XStoreName(display, window, argc > 1 ? argv[1] : "usage test window");
  XClassHint hint{const_cast<char*>("usage-test-window"), const_cast<char*>("UsageTestWindow")};
  XSetClassHint(display, window, &hint);
  const long pid = static_cast<long>(getpid());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapRaised(display, window);
  XFlush(display);
  XEvent event;
  for (;;) XNextEvent(display, &event);
}

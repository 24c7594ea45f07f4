#include "shell/whole_window_paint.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace quorvel {

// More of the window comes into view when its cut grows, when the window manager cuts its frame
// to match, and when a window above it goes; X then asks for a repaint of that part only. A notch
// at rest may not draw a new frame for a minute, and a partial repaint of WebKit's view has been
// seen to leave such a part without the page's pixels until then. So each repaint is made whole,
// from the frame the page last drew; at most one a frame, it costs what a frame of the page costs.
//
// Until that repaint lands, X would fill what comes into view with the window's background: black
// without a compositor. With none, the screen keeps what it showed there.
void paint_whole_window(GtkWidget* window) {
  GdkWindow* native = gtk_widget_get_window(window);
  if (!native) return;
  gdk_window_set_invalidate_handler(native, [](GdkWindow* invalid, cairo_region_t* region) {
    const cairo_rectangle_int_t all{0, 0, gdk_window_get_width(invalid), gdk_window_get_height(invalid)};
    cairo_region_union_rectangle(region, &all);
  });
  if (GDK_IS_X11_WINDOW(native))
    XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(native), GDK_WINDOW_XID(native), None);
}

}  // namespace quorvel

#pragma once
// How the notch's window is painted where X asks for it: always whole. Main thread only.
#include <gtk/gtk.h>

namespace quorvel {

// Makes every repaint of the realized `window` cover all of it, and the part of it that comes into
// view keep what the screen showed there until that repaint (see the .cpp).
void paint_whole_window(GtkWidget* window);

}  // namespace quorvel

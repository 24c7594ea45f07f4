#pragma once
// For the other files of the shell only (drag and drop, clipboard, file chooser, tray): the GTK
// objects behind a Shell. Everything here is main-thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace quorvel {

class Shell;

// Null once the window has been destroyed.
GtkWindow* shell_gtk_window(const Shell& shell);
WebKitWebView* shell_web_view(const Shell& shell);

}  // namespace quorvel

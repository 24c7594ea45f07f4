#pragma once
// The tray's AppIndicator, with an XEmbed fallback icon of its own.
//
// Where no panel hosts StatusNotifierItems, libayatana-appindicator shows a GtkStatusIcon in the
// desktop's XEmbed tray instead. Its own fallback names that icon once the icon's window is shown,
// which makes GTK take the window down and make it again; with a tray that embeds the icon at once
// (fluxbox's), GTK then answers a size request of the old window on the new one and prints a
// Gdk-CRITICAL at every start. The fallback here makes the same icon and leaves its name alone:
// its window class is the program's ("quorvel") already.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace quorvel {

// Like app_indicator_new_with_path (app_indicator_new when `icon_folder` is null). Main thread.
AppIndicator* new_tray_indicator(const char* id, const char* icon_name, const char* icon_folder);

}  // namespace quorvel

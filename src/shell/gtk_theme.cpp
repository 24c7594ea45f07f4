/*
 * Asks GTK's default settings, when there are any, for the theme's dark variant.
 */
#include "shell/gtk_theme.hpp"

#include <gtk/gtk.h>

namespace quorvel {

void prefer_dark_theme() {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  }
}

}  // namespace quorvel

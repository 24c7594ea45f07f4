/*
 * Builds the tray's AppIndicator as a private subclass whose class hooks swap the library's XEmbed
 * fallback for make_fallback and drop_fallback. The fallback GtkStatusIcon mirrors the indicator:
 * the indicator's status and icon signals both run show_state on it, and its clicks open the
 * indicator's menu. Each handler on either object carries the other object as its data, so
 * drop_fallback can disconnect all of them by that data before it releases the icon. The subclass
 * type is registered once, on first use.
 */
#include "shell/tray_indicator.hpp"

#include <libayatana-appindicator/app-indicator-enum-types.h>

namespace quorvel {
namespace {

// GtkStatusIcon is deprecated, and it is what the XEmbed tray takes.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void show_state(AppIndicator* indicator, GtkStatusIcon* icon) {
  // The icon's PNG folder is added to the default theme's search path so the status icon can find
  // the name there. It is added only when absent, since show_state runs on every status and icon
  // change.
  if (const char* folder = app_indicator_get_icon_theme_path(indicator)) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    gchar** path = nullptr;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, &path, &count);
    bool found = false;
    for (gint i = 0; i < count && !found; ++i) found = g_strcmp0(path[i], folder) == 0;
    g_strfreev(path);
    if (!found) gtk_icon_theme_append_search_path(theme, folder);
  }
  // Passive means hidden; any other status shows the icon.
  const bool shown = app_indicator_get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE;
  if (!shown) gtk_status_icon_set_visible(icon, FALSE);  // before the icon changes, so no change shows
  if (const char* name = app_indicator_get_icon(indicator)) gtk_status_icon_set_from_icon_name(icon, name);
  if (shown) gtk_status_icon_set_visible(icon, TRUE);
}

void on_icon_changed(AppIndicator* indicator, gpointer icon) { show_state(indicator, GTK_STATUS_ICON(icon)); }

void on_status_changed(AppIndicator* indicator, const gchar*, gpointer icon) {
  show_state(indicator, GTK_STATUS_ICON(icon));
}

// A click on the icon, either button, opens the indicator's menu, as the panels do.
void pop_up_menu(AppIndicator* indicator) {
  GtkMenu* menu = app_indicator_get_menu(indicator);
  if (!menu) return;
  // The current event, when there is one, lets GTK place the menu at the pointer; the returned
  // copy is freed here.
  GdkEvent* event = gtk_get_current_event();
  gtk_menu_popup_at_pointer(menu, event);
  if (event) gdk_event_free(event);
}

GtkStatusIcon* make_fallback(AppIndicator* indicator) {
  GtkStatusIcon* icon = gtk_status_icon_new();
  if (const char* title = app_indicator_get_title(indicator)) gtk_status_icon_set_title(icon, title);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(on_status_changed), icon);
  g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(on_icon_changed), icon);
  show_state(indicator, icon);
  g_signal_connect(icon, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer self) {
                     pop_up_menu(APP_INDICATOR(self));
                   }),
                   indicator);
  g_signal_connect(icon, "popup-menu", G_CALLBACK(+[](GtkStatusIcon*, guint, guint, gpointer self) {
                     pop_up_menu(APP_INDICATOR(self));
                   }),
                   indicator);
  return icon;
}

// A panel that hosts the item came up after all: the icon goes.
void drop_fallback(AppIndicator* indicator, GtkStatusIcon* icon) {
  // Both directions go: the indicator's signals aimed at this icon and the icon's click signals
  // aimed at the indicator, so neither reaches a freed icon.
  g_signal_handlers_disconnect_by_data(indicator, icon);
  g_signal_handlers_disconnect_by_data(icon, indicator);
  gtk_status_icon_set_visible(icon, FALSE);
  g_object_unref(icon);
}

G_GNUC_END_IGNORE_DEPRECATIONS

GType tray_indicator_type() {
  static const GType type = [] {
    // The library's own sizes: its instance may hold more than its header shows.
    GTypeQuery parent{};
    g_type_query(APP_INDICATOR_TYPE, &parent);
    // The function-local static registers the type once; the class init replaces only the two
    // fallback hooks and inherits everything else.
    return g_type_register_static_simple(
        APP_INDICATOR_TYPE, "QuorvelTrayIndicator", parent.class_size,
        [](gpointer klass, gpointer) {
          auto* c = static_cast<AppIndicatorClass*>(klass);
          c->fallback = make_fallback;
          c->unfallback = drop_fallback;
        },
        parent.instance_size, nullptr, GTypeFlags{});
  }();
  return type;
}

}  // namespace

AppIndicator* new_tray_indicator(const char* id, const char* icon_name, const char* icon_folder) {
  // The category property takes a nick string, read from the enum class, which stays referenced
  // until the object is made.
  auto* categories = static_cast<GEnumClass*>(g_type_class_ref(APP_INDICATOR_TYPE_INDICATOR_CATEGORY));
  const GEnumValue* category = g_enum_get_value(categories, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  const char* nick = category ? category->value_nick : nullptr;
  gpointer made = icon_folder ? g_object_new(tray_indicator_type(), "id", id, "category", nick, "icon-name", icon_name,
                                             "icon-theme-path", icon_folder, nullptr)
                              : g_object_new(tray_indicator_type(), "id", id, "category", nick, "icon-name", icon_name,
                                             nullptr);
  g_type_class_unref(categories);
  return APP_INDICATOR(made);
}

}  // namespace quorvel

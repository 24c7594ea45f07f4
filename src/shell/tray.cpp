#include "shell/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <vector>

#include "shell/tray_icon_file.hpp"

namespace quorvel {

namespace {

// The indicator's id names its D-Bus object (/org/ayatana/NotificationItem/quorvel).
constexpr const char* kIndicatorId = "quorvel";
constexpr const char* kIconName = "quorvel-tray";

Result<std::string> encode_png(const IconPixels& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4)
    return fail("the tray icon's pixels do not match its size");
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                               icon.height, icon.width * 4, nullptr, nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  gboolean ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!ok) {
    std::string message = error ? error->message : "cannot encode the tray icon";
    g_clear_error(&error);
    return fail(message);
  }
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

}  // namespace

struct Tray::Impl {
  struct Entry {
    Impl* owner;
    std::string id;
  };

  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::vector<std::unique_ptr<Entry>> entries;
  std::function<void(std::string_view)> on_item;

  ~Impl() {
    if (indicator) {
      app_indicator_set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);
    }
    if (menu) gtk_widget_destroy(menu);
  }
};

Tray::Tray(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tray::~Tray() = default;

Result<std::unique_ptr<Tray>> Tray::create(const std::filesystem::path& icon_folder, const TraySpec& spec,
                                           std::function<void(std::string_view id)> on_item) {
  // The icon never stops the tray: without its file the panel shows a themed icon.
  Result<std::string> png = encode_png(spec.icon);
  const TrayIconSource icon = place_tray_icon(icon_folder, kIconName, png ? std::string_view(*png) : std::string_view());

  auto impl = std::make_unique<Impl>();
  impl->on_item = std::move(on_item);
  impl->menu = gtk_menu_new();
  g_object_ref_sink(impl->menu);
  for (const TrayItem& item : spec.items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(std::string(item.text).c_str());
    auto entry = std::make_unique<Impl::Entry>(Impl::Entry{impl.get(), std::string(item.id)});
    g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                       auto* e = static_cast<Impl::Entry*>(data);
                       if (e->owner->on_item) e->owner->on_item(e->id);
                     }),
                     entry.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(impl->menu), widget);
    impl->entries.push_back(std::move(entry));
  }
  gtk_widget_show_all(impl->menu);

  impl->indicator = icon.folder ? app_indicator_new_with_path(kIndicatorId, icon.name.c_str(),
                                                              APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon.folder->c_str())
                                : app_indicator_new(kIndicatorId, icon.name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!impl->indicator) return fail("cannot create the tray icon");
  const std::string tooltip(spec.tooltip);
  app_indicator_set_icon_full(impl->indicator, icon.name.c_str(), tooltip.c_str());
  app_indicator_set_title(impl->indicator, tooltip.c_str());
  // The panel opens the same menu on a left and on a right click.
  app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu));
  app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

}  // namespace quorvel

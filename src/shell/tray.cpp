/*
 * Builds the system tray item. The spec's RGBA icon is encoded as PNG and placed through
 * place_tray_icon; a GTK menu is built whose items report their id through on_item; the indicator
 * is created; and a filter on the session bus supplies the StatusNotifierItem ToolTip property.
 * Impl owns every GObject involved. Its destructor removes the filter before dropping the bus, and
 * it makes the indicator passive before releasing it.
 */
#include "shell/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/tray_icon_file.hpp"
#include "shell/tray_indicator.hpp"

namespace quorvel {

namespace {

// The indicator's id names its D-Bus object (/org/ayatana/NotificationItem/quorvel).
constexpr const char* kIndicatorId = "quorvel";
// The filter compares object paths exactly, so this must stay the path that kIndicatorId produces.
constexpr const char* kItemPath = "/org/ayatana/NotificationItem/quorvel";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kIconName = "quorvel-tray";

// libayatana-appindicator (0.5) exports no ToolTip property on its StatusNotifierItem, and panels
// show that property when the pointer rests on the item. The item's property reads are answered
// here: a read of ToolTip alone is answered in place of the library's refusal, and the library's
// answer to a read of all its properties gets ToolTip added. Runs on GDBus's worker thread.
class TooltipFilter {
 public:
  explicit TooltipFilter(std::string title) : title_(std::move(title)) {}

  // Static trampoline for g_dbus_connection_add_filter. Its data is the TooltipFilter made in
  // Tray::create, which is deleted by the destroy notify passed with it.
  static GDBusMessage* filter(GDBusConnection* bus, GDBusMessage* message, gboolean incoming, gpointer self) {
    return static_cast<TooltipFilter*>(self)->on_message(bus, message, incoming);
  }

 private:
  // (icon name, icon pixmaps, title, description)
  GVariant* tooltip() const { return g_variant_new("(sa(iiay)ss)", "", nullptr, title_.c_str(), ""); }

  // True only for a method call to Properties.<method> on the item's path whose first argument is
  // the StatusNotifierItem interface name. Every other message passes through untouched.
  static bool reads_item_properties(GDBusMessage* message, const char* method) {
    if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return false;
    const char* path = g_dbus_message_get_path(message);
    const char* iface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    if (!path || !iface || !member || g_strcmp0(path, kItemPath) != 0 || g_strcmp0(iface, kPropertiesInterface) != 0 ||
        g_strcmp0(member, method) != 0)
      return false;
    GVariant* body = g_dbus_message_get_body(message);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(body) < 1) return false;
    // g_variant_get_child_value returns a new reference, which is why it is released two lines
    // down.
    GVariant* first = g_variant_get_child_value(body, 0);
    const bool item = g_variant_is_of_type(first, G_VARIANT_TYPE_STRING) &&
                      g_strcmp0(g_variant_get_string(first, nullptr), kItemInterface) == 0;
    g_variant_unref(first);
    return item;
  }

  // Only a Get call has the (ss) body of interface and property name. "&s" borrows the name from
  // the body without copying it.
  static bool names_tooltip(GDBusMessage* message) {
    GVariant* body = g_dbus_message_get_body(message);
    if (!g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) return false;
    const char* name = nullptr;
    g_variant_get_child(body, 1, "&s", &name);
    return g_strcmp0(name, "ToolTip") == 0;
  }

  // An incoming Get of ToolTip is answered here and consumed: returning null drops it, and since
  // the filter owns the message it releases it. An incoming GetAll is recorded and passed on. An
  // outgoing method return that answers a recorded GetAll gets ToolTip added.
  GDBusMessage* on_message(GDBusConnection* bus, GDBusMessage* message, gboolean incoming) {
    if (incoming) {
      if (reads_item_properties(message, "Get") && names_tooltip(message)) {
        GDBusMessage* reply = g_dbus_message_new_method_reply(message);
        g_dbus_message_set_body(reply, g_variant_new("(v)", tooltip()));
        g_dbus_connection_send_message(bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
        g_object_unref(reply);
        g_object_unref(message);
        return nullptr;
      }
      if (reads_item_properties(message, "GetAll")) {
        std::lock_guard lock(mutex_);
        const char* sender = g_dbus_message_get_sender(message);
        // The serial is paired with the sender because D-Bus serials are unique only per sending
        // connection.
        pending_.emplace(g_dbus_message_get_serial(message), sender ? sender : "");
      }
      return message;
    }
    if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_RETURN) return message;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) return message;
      const char* destination = g_dbus_message_get_destination(message);
      const auto it = pending_.find({g_dbus_message_get_reply_serial(message), destination ? destination : ""});
      if (it == pending_.end()) return message;
      pending_.erase(it);
    }
    GVariant* body = g_dbus_message_get_body(message);
    if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})"))) return message;
    // The reply is rewritten in a copy. The filter then returns the copy and releases its
    // reference to the original.
    GDBusMessage* copy = g_dbus_message_copy(message, nullptr);
    if (!copy) return message;
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    GVariant* properties = g_variant_get_child_value(body, 0);
    GVariantIter iter;
    g_variant_iter_init(&iter, properties);
    const char* key = nullptr;
    GVariant* value = nullptr;
    // The library's properties are copied except any ToolTip, and then ours is appended, so the
    // result holds exactly one ToolTip key. "&s" borrows the key, while the value is a new
    // reference that must be released.
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
      if (g_strcmp0(key, "ToolTip") != 0) g_variant_builder_add(&all, "{sv}", key, value);
      g_variant_unref(value);
    }
    g_variant_unref(properties);
    g_variant_builder_add(&all, "{sv}", "ToolTip", tooltip());
    g_dbus_message_set_body(copy, g_variant_new("(a{sv})", &all));
    g_object_unref(message);
    return copy;
  }

  std::string title_;
  std::mutex mutex_;
  std::set<std::pair<guint32, std::string>> pending_;  // GetAll calls not answered yet: serial, sender
};

// Requires exactly width*height*4 bytes; a 22x22 icon, for example, needs 1936. The pixbuf borrows
// icon.rgba without copying (there is no destroy function), so it is saved and released while the
// icon is still alive.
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
  // GdkPixbuf allocates the PNG bytes, so they are copied into a std::string and then freed with
  // g_free.
  std::string png(buffer, size);
  g_free(buffer);
  return png;
}

}  // namespace

// entries keep each menu item's id and owner alive for its activate handler. Each lives as long as
// the menu that calls it.
struct Tray::Impl {
  struct Entry {
    Impl* owner;
    std::string id;
  };

  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  std::vector<std::unique_ptr<Entry>> entries;
  std::function<void(std::string_view)> on_item;
  GDBusConnection* bus = nullptr;
  guint tooltip_filter = 0;

  ~Impl() {
    if (bus) {
      // The filter's data is freed by GDBus once no call of it can be running.
      if (tooltip_filter) g_dbus_connection_remove_filter(bus, tooltip_filter);
      g_object_unref(bus);
    }
    if (indicator) {
      // The item is made passive so the panel hides it before the indicator is released.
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
  // Sinking the floating reference makes Impl the menu's owner, and its destructor destroys the
  // menu.
  g_object_ref_sink(impl->menu);
  for (const TrayItem& item : spec.items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(std::string(item.text).c_str());
    // The Entry's address is the signal data. The unique_ptr keeps it fixed as entries grows, and
    // owner leads back to on_item.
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

  impl->indicator = new_tray_indicator(kIndicatorId, icon.name.c_str(), icon.folder ? icon.folder->c_str() : nullptr);
  // On this failure impl is destroyed on return, which also destroys the menu built above.
  if (!impl->indicator) return fail("cannot create the tray icon");
  const std::string tooltip(spec.tooltip);
  // The item's tooltip. Without a session bus there is no item to read it from.
  impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (impl->bus)
    impl->tooltip_filter = g_dbus_connection_add_filter(impl->bus, TooltipFilter::filter, new TooltipFilter(tooltip),
                                                        [](gpointer f) { delete static_cast<TooltipFilter*>(f); });
  // The tooltip text is also passed as the icon's accessible description and as the indicator's
  // title.
  app_indicator_set_icon_full(impl->indicator, icon.name.c_str(), tooltip.c_str());
  app_indicator_set_title(impl->indicator, tooltip.c_str());
  // The panel opens the same menu on a left and on a right click.
  app_indicator_set_menu(impl->indicator, GTK_MENU(impl->menu));
  app_indicator_set_status(impl->indicator, APP_INDICATOR_STATUS_ACTIVE);
  return std::unique_ptr<Tray>(new Tray(std::move(impl)));
}

}  // namespace quorvel

#include "platform/linux/bluetooth_bluez.hpp"

#include <gio/gio.h>

#include <fstream>
#include <string>
#include <system_error>

namespace quorvel::linux_impl {
namespace {

constexpr int kCallTimeoutMs = 2000;

struct Objects {
  std::vector<BluetoothRadio> radios;
  std::vector<PairedDevice> devices;
};

bool bool_property(GVariant* properties, const char* name) {
  gboolean value = FALSE;
  return g_variant_lookup(properties, name, "b", &value) && value;
}

std::string string_property(GVariant* properties, const char* name) {
  const gchar* value = nullptr;
  if (!g_variant_lookup(properties, name, "&s", &value) || !value) return {};
  return value;
}

// BlueZ's whole object tree in one call; none when the bus or BlueZ cannot be reached.
std::optional<Objects> managed_objects() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  if (error) g_clear_error(&error);
  if (!address) return std::nullopt;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (error) g_clear_error(&error);
  if (!bus) return std::nullopt;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.bluez", "/", "org.freedesktop.DBus.ObjectManager",
                                                "GetManagedObjects", nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"),
                                                G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  if (error) g_clear_error(&error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return std::nullopt;

  Objects out;
  GVariant* objects = g_variant_get_child_value(reply, 0);
  GVariantIter object_iter;
  g_variant_iter_init(&object_iter, objects);
  const gchar* path = nullptr;
  GVariant* interfaces = nullptr;
  while (g_variant_iter_next(&object_iter, "{&o@a{sa{sv}}}", &path, &interfaces)) {
    if (GVariant* adapter = g_variant_lookup_value(interfaces, "org.bluez.Adapter1", G_VARIANT_TYPE("a{sv}"))) {
      out.radios.push_back({bool_property(adapter, "Powered")});
      g_variant_unref(adapter);
    }
    if (GVariant* device = g_variant_lookup_value(interfaces, "org.bluez.Device1", G_VARIANT_TYPE("a{sv}"))) {
      if (bool_property(device, "Paired")) {
        // Alias is the name the desktop shows (the user's rename, else the device's own name).
        std::string name = string_property(device, "Alias");
        if (name.empty()) name = string_property(device, "Name");
        out.devices.push_back({std::move(name), bool_property(device, "Connected")});
      }
      g_variant_unref(device);
    }
    g_variant_unref(interfaces);
  }
  g_variant_unref(objects);
  g_variant_unref(reply);
  return out;
}

std::string first_word(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string word;
  in >> word;
  return word;
}

class BluezStack final : public BluetoothStack {
 public:
  explicit BluezStack(std::filesystem::path rfkill_root) : rfkill_root_(std::move(rfkill_root)) {}

  std::optional<std::vector<BluetoothRadio>> radios() override {
    std::optional<Objects> objects = managed_objects();
    if (!objects) return std::nullopt;
    return objects->radios;
  }

  bool any_radio_connectable() override {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(rfkill_root_, ec)) {
      if (first_word(entry.path() / "type") != "bluetooth") continue;
      if (first_word(entry.path() / "soft") == "0" && first_word(entry.path() / "hard") == "0") return true;
    }
    return false;
  }

  std::vector<PairedDevice> paired_devices() override {
    std::optional<Objects> objects = managed_objects();
    return objects ? objects->devices : std::vector<PairedDevice>{};
  }

 private:
  std::filesystem::path rfkill_root_;
};

}  // namespace

std::shared_ptr<BluetoothStack> make_bluez_stack(std::filesystem::path rfkill_root) {
  return std::make_shared<BluezStack>(std::move(rfkill_root));
}

}  // namespace quorvel::linux_impl

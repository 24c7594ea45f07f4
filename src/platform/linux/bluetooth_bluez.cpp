#include "platform/linux/bluetooth_bluez.hpp"

#include <gio/gio.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/linux/bus_connector.hpp"

namespace quorvel::linux_impl {
namespace {

// BlueZ answers its object tree in milliseconds; one that takes longer counts as not answering.
constexpr int kCallTimeoutMs = 1000;
// A BlueZ that stopped answering is asked again in the background, with this much patience.
constexpr int kProbeTimeoutMs = 5000;
constexpr auto kConnectWait = std::chrono::milliseconds(1000);
constexpr auto kConnectGiveUp = std::chrono::seconds(5);
// A listing taken for the radios serves the device question that follows it in the same query.
constexpr auto kListingReuse = std::chrono::seconds(1);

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

Objects parse_objects(GVariant* reply) {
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
  return out;
}

std::string first_word(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string word;
  in >> word;
  return word;
}

// How a call ended.
struct CallOutcome {
  GVariant* reply = nullptr;  // owned by the receiver; set on success
  bool timed_out = false;
};

// One connection to the system bus, kept and reused; its calls' replies are dispatched on a main
// context of the adapter's own, which it iterates only inside its own calls. A BlueZ that lets a
// call time out is skipped (no devices, rfkill decides the radio) while a probe, not awaited,
// asks it again; its answer brings BlueZ back.
class BluezStack final : public BluetoothStack {
 public:
  explicit BluezStack(std::filesystem::path rfkill_root)
      : rfkill_root_(std::move(rfkill_root)),
        connector_(G_BUS_TYPE_SYSTEM, {}, kConnectWait, kConnectGiveUp),
        context_(g_main_context_new()) {}

  ~BluezStack() override {
    std::lock_guard lock(mutex_);
    drop_connection();
    g_main_context_unref(context_);
  }

  std::optional<std::vector<BluetoothRadio>> radios() override {
    std::lock_guard lock(mutex_);
    listing_.reset();
    std::optional<Objects> objects = managed_objects();
    if (!objects) return std::nullopt;
    std::vector<BluetoothRadio> radios = objects->radios;
    listing_ = std::move(objects);
    listed_at_ = std::chrono::steady_clock::now();
    return radios;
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
    std::lock_guard lock(mutex_);
    if (listing_ && std::chrono::steady_clock::now() - listed_at_ < kListingReuse) {
      std::vector<PairedDevice> devices = std::move(listing_->devices);
      listing_.reset();
      return devices;
    }
    std::optional<Objects> objects = managed_objects();
    return objects ? std::move(objects->devices) : std::vector<PairedDevice>{};
  }

 private:
  // BlueZ's whole object tree in one call; none when the bus or BlueZ cannot be reached, or
  // BlueZ is known not to answer.
  std::optional<Objects> managed_objects() {
    if (bus_ && g_dbus_connection_is_closed(bus_)) drop_connection();
    if (!bus_) {
      bus_ = connector_.take();
      if (!bus_) return std::nullopt;
      cancel_ = g_cancellable_new();
    }
    pump();
    if (unresponsive_) {
      if (!probing_) {
        probing_ = true;
        get_managed_objects(kProbeTimeoutMs, [this](CallOutcome o) {
          probing_ = false;
          if (!o.reply) return;
          unresponsive_ = false;
          g_variant_unref(o.reply);
        });
      }
      return std::nullopt;
    }
    CallOutcome out;
    bool finished = false;
    get_managed_objects(kCallTimeoutMs, [&](CallOutcome o) {
      out = o;
      finished = true;
    });
    while (!finished) g_main_context_iteration(context_, TRUE);
    if (out.timed_out) unresponsive_ = true;
    if (!out.reply) return std::nullopt;
    Objects objects = parse_objects(out.reply);
    g_variant_unref(out.reply);
    return objects;
  }

  void get_managed_objects(int timeout_ms, std::function<void(CallOutcome)> done) {
    struct Pending {
      BluezStack* self;
      std::function<void(CallOutcome)> done;
    };
    ++in_flight_;
    ContextScope scope(context_);
    g_dbus_connection_call(
        bus_, "org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects", nullptr,
        G_VARIANT_TYPE("(a{oa{sa{sv}}})"), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, cancel_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          GError* error = nullptr;
          CallOutcome outcome;
          outcome.reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          outcome.timed_out = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
          g_clear_error(&error);
          --pending->self->in_flight_;
          pending->done(outcome);
        },
        new Pending{this, std::move(done)});
  }

  // Runs the replies that arrived meanwhile (a probe's).
  void pump() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  // Forgets the connection; waits for its calls to end (cancelled, they end at once).
  void drop_connection() {
    if (!bus_) return;
    g_cancellable_cancel(cancel_);
    while (in_flight_ > 0) g_main_context_iteration(context_, TRUE);
    pump();
    g_object_unref(cancel_);
    g_object_unref(bus_);
    cancel_ = nullptr;
    bus_ = nullptr;
    unresponsive_ = false;
    probing_ = false;
  }

  std::filesystem::path rfkill_root_;
  std::mutex mutex_;
  BusConnector connector_;
  GMainContext* context_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancel_ = nullptr;
  int in_flight_ = 0;
  bool unresponsive_ = false;  // BlueZ let its last call time out
  bool probing_ = false;       // a probe of an unresponsive BlueZ is on its way
  std::optional<Objects> listing_;  // taken by radios(), for the paired_devices() that follows
  std::chrono::steady_clock::time_point listed_at_;
};

}  // namespace

std::shared_ptr<BluetoothStack> make_bluez_stack(std::filesystem::path rfkill_root) {
  return std::make_shared<BluezStack>(std::move(rfkill_root));
}

}  // namespace quorvel::linux_impl

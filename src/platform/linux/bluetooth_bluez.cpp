#include "common/files.hpp"
#include "platform/linux/bluetooth_bluez.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/linux/bus_connector.hpp"

namespace quorvel::linux_impl {
namespace {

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

// One method call on its way or ended; shared by the caller and the reply's callback, so a caller
// that stops waiting leaves the call to end on its own.
struct Call {
  bool ended = false;
  GVariant* reply = nullptr;  // set when it ended with an answer
  Call() = default;
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  ~Call() {
    if (reply) g_variant_unref(reply);
  }
};

// One connection to the system bus, kept and reused; its calls' replies are dispatched on a main
// context of the adapter's own, which it iterates only inside its own calls. A question BlueZ does
// not answer within the call limit is left on its way, without a time limit, and BlueZ is skipped
// (no devices, rfkill decides the radio) until that question has its answer: a frozen BlueZ
// answers it as soon as it runs again, so the first question after that finds BlueZ back.
class BluezStack final : public BluetoothStack {
 public:
  BluezStack(std::filesystem::path rfkill_root, BluezWaits waits)
      : rfkill_root_(std::move(rfkill_root)),
        connector_(G_BUS_TYPE_SYSTEM, {}, waits.connect, kConnectGiveUp),
        context_(g_main_context_new()),
        call_timeout_ms_(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(waits.call.count(), 1, G_MAXINT))) {}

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
    for (const std::filesystem::path& entry : folder_entries(rfkill_root_)) {
      if (first_word(entry / "type") != "bluetooth") continue;
      if (first_word(entry / "soft") == "0" && first_word(entry / "hard") == "0") return true;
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
  // BlueZ has not answered its last question yet.
  std::optional<Objects> managed_objects() {
    if (bus_ && g_dbus_connection_is_closed(bus_)) drop_connection();
    if (!bus_) {
      bus_ = connector_.take();
      if (!bus_) return std::nullopt;
      cancel_ = g_cancellable_new();
    }
    pump();
    if (unanswered_) {
      // The bus passes on BlueZ's messages in the order BlueZ sent them, and ours in the order they
      // came: an answer BlueZ has given by now arrives ahead of the bus's own answer to a question
      // asked now, so once that one is in, BlueZ's is too.
      std::shared_ptr<Call> sync = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "GetNameOwner", g_variant_new("(s)", "org.bluez"), nullptr, call_timeout_ms_);
      wait_for(*sync, call_timeout_ms_);
      pump();
      if (unanswered_) return std::nullopt;
    }
    // No limit of its own: a BlueZ that does not answer within the wait below answers this
    // question whenever it runs again, and that answer ends the skipping.
    std::shared_ptr<Call> asked = call("org.bluez", "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
                                       nullptr, G_VARIANT_TYPE("(a{oa{sa{sv}}})"), G_MAXINT);
    if (!wait_for(*asked, call_timeout_ms_)) {
      unanswered_ = std::move(asked);
      return std::nullopt;
    }
    if (!asked->reply) return std::nullopt;
    return parse_objects(asked->reply);
  }

  // Starts a method call; the shared record says when it ended and what it answered.
  std::shared_ptr<Call> call(const char* destination, const char* path, const char* interface, const char* method,
                             GVariant* parameters, const GVariantType* reply_type, int timeout_ms) {
    struct Pending {
      BluezStack* self;
      std::shared_ptr<Call> call;
    };
    auto record = std::make_shared<Call>();
    ++in_flight_;
    ContextScope scope(context_);
    g_dbus_connection_call(
        bus_, destination, path, interface, method, parameters, reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        timeout_ms, cancel_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          pending->call->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          pending->call->ended = true;
          BluezStack* self = pending->self;
          --self->in_flight_;
          if (self->unanswered_ == pending->call) self->unanswered_.reset();  // answered, or gone with an error
        },
        new Pending{this, record});
    return record;
  }

  // Runs the context until `call` ends or `timeout_ms` pass; whether it ended.
  bool wait_for(const Call& call, int timeout_ms) {
    bool expired = false;
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeout_ms));
    g_source_set_callback(
        timer,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(timer, context_);
    while (!call.ended && !expired) g_main_context_iteration(context_, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    return call.ended;
  }

  // Runs the replies that arrived meanwhile (the one to a question left on its way).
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
    unanswered_.reset();
  }

  std::filesystem::path rfkill_root_;
  std::mutex mutex_;
  BusConnector connector_;
  GMainContext* context_;
  // BlueZ answers its object tree in milliseconds; one that takes longer counts as not answering.
  const int call_timeout_ms_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancel_ = nullptr;
  int in_flight_ = 0;
  std::shared_ptr<Call> unanswered_;  // a question BlueZ let pass the call limit, until it ends
  std::optional<Objects> listing_;  // taken by radios(), for the paired_devices() that follows
  std::chrono::steady_clock::time_point listed_at_;
};

}  // namespace

std::shared_ptr<BluetoothStack> make_bluez_stack(std::filesystem::path rfkill_root, BluezWaits waits) {
  return std::make_shared<BluezStack>(std::move(rfkill_root), waits);
}

}  // namespace quorvel::linux_impl

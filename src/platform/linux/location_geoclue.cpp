/*
 * Answers one location request over GeoClue2 on D-Bus, with every step sharing a single deadline
 * taken from the caller's bound. A Session creates a private main context and makes it the thread
 * default for its whole lifetime, so the LocationUpdated subscription is dispatched only when
 * wait_for_location iterates that context. current_position opens the connection, asks the manager
 * for a client, names itself through DesktopId, requests city accuracy, subscribes and calls
 * Start. It then takes either an already known Location or the first announced one, and reads its
 * Latitude and Longitude. Any failed or late step yields no position.
 */
#include "platform/linux/location_geoclue.hpp"

#include <gio/gio.h>

#include <cmath>

namespace quorvel::linux_impl {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* kService = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kManagerIface = "org.freedesktop.GeoClue2.Manager";
constexpr const char* kClientIface = "org.freedesktop.GeoClue2.Client";
constexpr const char* kLocationIface = "org.freedesktop.GeoClue2.Location";
constexpr guint32 kAccuracyCity = 4;  // enough for a forecast, and the least the user has to share

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// One fix's worth of state: a private main context for the signal, and the bus connection.
class Session {
 public:
  // The context must be pushed before watch_location_updates subscribes, because GDBus delivers a
  // signal on the context that was the thread default when it was subscribed; the destructor pops
  // it again in reverse order.
  explicit Session(SteadyClock::time_point deadline) : deadline_(deadline), context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
  }
  ~Session() {
    if (subscription_) g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    if (bus_) {
      // Closing the connection is enough for GeoClue to drop our client; nobody waits for it.
      g_dbus_connection_close(bus_, nullptr, nullptr, nullptr);
      g_object_unref(bus_);
    }
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Milliseconds left before the deadline; 0 once it has passed.
  int remaining_ms() const {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - SteadyClock::now()).count();
    // Clamped because GDBus and GLib timers take an int; for example a bound of 30 s leaves 30000,
    // and any passed deadline gives 0, which call and wait_for_location treat as "stop".
    return left > 0 ? static_cast<int>(std::min<long long>(left, G_MAXINT)) : 0;
  }

  bool connect(const std::string& address) {
    GError* error = nullptr;
    gchar* system_address = nullptr;
    // An empty address selects the system bus, resolved here; a given address is used as it
    // stands, for example a test bus.
    if (address.empty()) {
      system_address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
      if (!system_address) {
        g_clear_error(&error);
        return false;
      }
    }
    // The message-bus flag makes the connection register with the bus daemon, so it can call named
    // services and receive their signals.
    bus_ = g_dbus_connection_new_for_address_sync(
        system_address ? system_address : address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(system_address);
    g_clear_error(&error);
    return bus_ != nullptr;
  }

  VariantPtr call(const char* path, const char* iface, const char* method, GVariant* args, const char* reply_type) {
    const int left = remaining_ms();
    // The call is skipped once time is up, but a floating argument would otherwise leak, since
    // only g_dbus_connection_call_sync would have consumed it.
    if (left == 0) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return nullptr;
    }
    GError* error = nullptr;
    // A null reply type accepts any reply signature. Errors are dropped: callers only ever see a
    // null pointer for a failure, a timeout or a mismatched reply type.
    GVariant* reply = g_dbus_connection_call_sync(bus_, kService, path, iface, method, args,
                                                  reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, left, nullptr, &error);
    g_clear_error(&error);
    return VariantPtr(reply);
  }

  bool set_property(const char* path, const char* iface, const char* name, GVariant* value) {
    // Set replies with an empty tuple, so any non-null reply counts as success.
    return call(path, "org.freedesktop.DBus.Properties", "Set", g_variant_new("(ssv)", iface, name, value), nullptr) !=
           nullptr;
  }

  std::string object_property(const char* path, const char* iface, const char* name) {
    // Get wraps the value as "(v)". It is unwrapped twice, and anything that is not an object path
    // gives an empty string.
    auto reply = call(path, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name), "(v)");
    if (!reply) return {};
    VariantPtr inner(g_variant_get_child_value(reply.get(), 0));
    VariantPtr value(g_variant_get_variant(inner.get()));
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_OBJECT_PATH)) return {};
    return g_variant_get_string(value.get(), nullptr);
  }

  std::optional<double> double_property(const std::string& path, const char* iface, const char* name) {
    auto reply = call(path.c_str(), "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name), "(v)");
    if (!reply) return std::nullopt;
    VariantPtr inner(g_variant_get_child_value(reply.get(), 0));
    VariantPtr value(g_variant_get_variant(inner.get()));
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_DOUBLE)) return std::nullopt;
    return g_variant_get_double(value.get());
  }

  void watch_location_updates(const std::string& client_path) {
    // Matches only LocationUpdated from GeoClue on this client's path, with this Session as user
    // data; the subscription is removed in the destructor before the Session goes away.
    subscription_ = g_dbus_connection_signal_subscribe(bus_, kService, kClientIface, "LocationUpdated",
                                                       client_path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                       &Session::on_location_updated, this, nullptr);
  }

  // Runs the private context until a location arrives or the deadline passes.
  std::string wait_for_location() {
    // Each pass arms a timer for the time left and blocks in the context until the signal handler
    // sets a path or the timer sets its flag. The timer is destroyed before timed_out leaves
    // scope, because the callback holds its address. If a pass ends with time still left after
    // rounding, the loop re-arms for that remainder; once nothing remains, the path stays empty.
    while (location_path_.empty()) {
      const int left = remaining_ms();
      if (left == 0) break;
      bool timed_out = false;
      GSource* timer = g_timeout_source_new(static_cast<guint>(left));
      g_source_set_callback(
          timer, [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
          },
          &timed_out, nullptr);
      g_source_attach(timer, context_);
      while (location_path_.empty() && !timed_out) g_main_context_iteration(context_, TRUE);
      g_source_destroy(timer);
      g_source_unref(timer);
    }
    return location_path_;
  }

  void set_location_path(std::string path) { location_path_ = std::move(path); }

 private:
  static void on_location_updated(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                  GVariant* parameters, gpointer self) {
    // The signal carries the old and new Location paths; only the new one is kept, and "/" means
    // GeoClue has no location.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(oo)"))) return;
    const gchar* updated = nullptr;
    g_variant_get(parameters, "(&o&o)", nullptr, &updated);
    if (updated && std::string_view(updated) != "/") static_cast<Session*>(self)->location_path_ = updated;
  }

  SteadyClock::time_point deadline_;
  GMainContext* context_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
  std::string location_path_;
};

}  // namespace

GeoClueLocation::GeoClueLocation(std::string bus_address, std::string desktop_id)
    : bus_address_(std::move(bus_address)), desktop_id_(std::move(desktop_id)) {}

std::optional<GeoPosition> GeoClueLocation::current_position(std::chrono::milliseconds bound) {
  // One deadline covers connecting, every call and the wait, so the whole request never takes much
  // longer than `bound`.
  Session session(SteadyClock::now() + bound);
  if (!session.connect(bus_address_)) return std::nullopt;

  auto client = session.call(kManagerPath, kManagerIface, "GetClient", nullptr, "(o)");
  if (!client) return std::nullopt;
  const gchar* client_path_raw = nullptr;
  g_variant_get(client.get(), "(&o)", &client_path_raw);
  const std::string client_path = client_path_raw;

  // GeoClue refuses to start a client that has not said who it is.
  if (!session.set_property(client_path.c_str(), kClientIface, "DesktopId", g_variant_new_string(desktop_id_.c_str())))
    return std::nullopt;
  // The accuracy request's result is ignored: GeoClue can still start the client without it.
  session.set_property(client_path.c_str(), kClientIface, "RequestedAccuracyLevel", g_variant_new_uint32(kAccuracyCity));

  session.watch_location_updates(client_path);
  // Start fails when access is denied (by the user, the agent or GeoClue's own configuration).
  if (!session.call(client_path.c_str(), kClientIface, "Start", nullptr, nullptr)) return std::nullopt;
  // A fix GeoClue already had may have been announced before the subscription took effect.
  if (std::string known = session.object_property(client_path.c_str(), kClientIface, "Location");
      !known.empty() && known != "/")
    session.set_location_path(known);

  // Empty here means the deadline passed with no location announced.
  const std::string location_path = session.wait_for_location();
  if (location_path.empty()) return std::nullopt;
  auto latitude = session.double_property(location_path, kLocationIface, "Latitude");
  auto longitude = session.double_property(location_path, kLocationIface, "Longitude");
  // Stop's result is ignored; the coordinates have already been read.
  session.call(client_path.c_str(), kClientIface, "Stop", nullptr, nullptr);
  // A missing or non-finite coordinate, for example NaN, gives no position rather than a bad one.
  if (!latitude || !longitude || !std::isfinite(*latitude) || !std::isfinite(*longitude)) return std::nullopt;
  return GeoPosition{*latitude, *longitude};
}

}  // namespace quorvel::linux_impl

/*
 * Reports whether logind marks this login session as locked, through its LockedHint property on
 * the system bus. The bus connection and the session's object path are cached across calls. Any
 * failure drops both caches, returns false and suppresses further queries for one minute.
 */
#include "platform/linux/logind_session.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cstdlib>

namespace quorvel::linux_impl {
namespace {

constexpr auto kRetryAfterFailure = std::chrono::minutes(1);

struct VariantDeleter {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantDeleter>;

// NO_AUTO_START keeps the call from launching logind when it is not running. Any error, timeout or
// mismatched reply type is returned as a null pointer.
VariantPtr call(GDBusConnection* bus, const char* path, const char* iface, const char* method, GVariant* args,
                const char* reply_type, int timeout_ms) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.login1", path, iface, method, args,
                                                G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                timeout_ms, nullptr, &error);
  if (error) g_error_free(error);
  return VariantPtr(reply);
}

}  // namespace

struct LogindSession::Bus {
  GDBusConnection* connection = nullptr;
  ~Bus() {
    if (connection) g_object_unref(connection);
  }
};

// The wait is clamped to 1..G_MAXINT ms, so zero or a negative wait becomes 1 ms instead of
// GDBus's default timeout.
LogindSession::LogindSession(std::chrono::milliseconds call_wait)
    : call_timeout_ms_(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(call_wait.count(), 1, G_MAXINT))) {}
LogindSession::~LogindSession() = default;

bool LogindSession::locked() {
  const auto now = std::chrono::steady_clock::now();
  // While in the back-off window the answer is "not locked", and the bus is not contacted.
  if (now < retry_after_) return false;
  // Clearing both caches forces a fresh connection and session lookup on the first call after the
  // back-off.
  const auto give_up = [&] {
    retry_after_ = now + kRetryAfterFailure;
    session_path_.clear();
    bus_.reset();
    return false;
  };
  if (!bus_) {
    GError* error = nullptr;
    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (error) g_error_free(error);
    if (!connection) return give_up();
    bus_ = std::make_unique<Bus>();
    bus_->connection = connection;
  }
  if (session_path_.empty()) {
    // XDG_SESSION_ID names our session when the login manager set it; else logind's "auto" alias
    // resolves the caller's session.
    const char* id = std::getenv("XDG_SESSION_ID");
    if (id && *id) {
      VariantPtr reply = call(bus_->connection, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "GetSession",
                              g_variant_new("(s)", id), "(o)", call_timeout_ms_);
      if (!reply) return give_up();
      const gchar* path = nullptr;
      g_variant_get(reply.get(), "(&o)", &path);
      session_path_ = path;
    } else {
      session_path_ = "/org/freedesktop/login1/session/auto";
    }
  }
  VariantPtr reply = call(bus_->connection, session_path_.c_str(), "org.freedesktop.DBus.Properties", "Get",
                          g_variant_new("(ss)", "org.freedesktop.login1.Session", "LockedHint"), "(v)",
                          call_timeout_ms_);
  if (!reply) return give_up();
  GVariant* inner = nullptr;
  g_variant_get(reply.get(), "(v)", &inner);
  VariantPtr value(inner);
  // A value that is not a boolean also counts as not locked.
  return value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
}

}  // namespace quorvel::linux_impl

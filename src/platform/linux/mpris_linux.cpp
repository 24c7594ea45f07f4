#include "platform/linux/mpris_linux.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>

#include "common/http.hpp"

namespace quorvel::linux_impl {
namespace {

constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr int kCallTimeoutMs = 2000;

struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

std::optional<std::string> variant_text(GVariant* v) {
  if (!v) return std::nullopt;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH))
    return std::string(g_variant_get_string(v, nullptr));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING_ARRAY)) {
    // Several artists are shown together.
    std::string joined;
    gsize n = 0;
    const gchar** items = g_variant_get_strv(v, &n);
    for (gsize i = 0; i < n; ++i) joined += (i ? ", " : "") + std::string(items[i]);
    g_free(items);
    return joined;
  }
  return std::nullopt;
}

// Integers of any width the players use for microseconds.
std::optional<double> variant_number(GVariant* v) {
  if (!v) return std::nullopt;
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT64)) return static_cast<double>(g_variant_get_int64(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT64)) return static_cast<double>(g_variant_get_uint64(v));
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_INT32)) return g_variant_get_int32(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_UINT32)) return g_variant_get_uint32(v);
  if (g_variant_is_of_type(v, G_VARIANT_TYPE_DOUBLE)) return g_variant_get_double(v);
  return std::nullopt;
}

bool variant_flag(GVariant* v) { return v && g_variant_is_of_type(v, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(v); }

std::optional<std::string> read_local_file(const std::string& uri, std::size_t max_bytes) {
  gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
  if (!path) return std::nullopt;
  std::filesystem::path file(path);
  g_free(path);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  auto size = std::filesystem::file_size(file, ec);
  if (ec || size == 0 || size > max_bytes) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string bytes(size, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
  return bytes;
}

std::optional<std::string> download(const std::string& url, std::size_t max_bytes) {
  HttpClientOptions options;
  options.total_timeout = std::chrono::seconds(8);
  options.max_body_bytes = max_bytes;
  auto client = HttpClient::create(options);
  if (!client) return std::nullopt;
  auto reply = client->get(url);
  if (!reply || !reply->is_success() || reply->body.empty()) return std::nullopt;
  return std::move(reply->body);
}

class MprisSessions final : public MediaSessions {
 public:
  explicit MprisSessions(std::string address) : address_(std::move(address)) {}
  ~MprisSessions() override {
    if (bus_) g_object_unref(bus_);
  }

  std::vector<std::string> sessions() override {
    std::vector<std::string> names;
    VariantPtr reply = call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
                            nullptr, G_VARIANT_TYPE("(as)"));
    if (!reply) return names;
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(reply.get(), "(as)", &iter);
    while (g_variant_iter_loop(iter, "&s", &name))
      if (g_str_has_prefix(name, kPrefix)) names.emplace_back(name);
    g_variant_iter_free(iter);
    std::sort(names.begin(), names.end());
    return names;
  }

  bool session_is_playing(const std::string& session) override {
    VariantPtr status = property(session, kPlayer, "PlaybackStatus");
    auto text = variant_text(status.get());
    return text && *text == "Playing";
  }

  std::optional<MediaSessionReading> read_session(const std::string& session) override {
    if (!g_str_has_prefix(session.c_str(), kPrefix)) return std::nullopt;
    VariantPtr reply = call(session.c_str(), kPath, "org.freedesktop.DBus.Properties", "GetAll",
                            g_variant_new("(s)", kPlayer), G_VARIANT_TYPE("(a{sv})"));
    if (!reply) return std::nullopt;
    VariantPtr all(g_variant_get_child_value(reply.get(), 0));
    auto lookup = [&](GVariant* dict, const char* key) {
      return VariantPtr(g_variant_lookup_value(dict, key, nullptr));
    };
    VariantPtr metadata = lookup(all.get(), "Metadata");
    if (!metadata || !g_variant_is_of_type(metadata.get(), G_VARIANT_TYPE_VARDICT)) return std::nullopt;

    MediaSessionReading r;
    r.source = session.substr(std::string_view(kPrefix).size());
    auto status = variant_text(lookup(all.get(), "PlaybackStatus").get());
    r.is_playing = status && *status == "Playing";
    r.can_next = variant_flag(lookup(all.get(), "CanGoNext").get());
    r.can_previous = variant_flag(lookup(all.get(), "CanGoPrevious").get());
    r.title = variant_text(lookup(metadata.get(), "xesam:title").get());
    r.artist = variant_text(lookup(metadata.get(), "xesam:artist").get());
    r.album = variant_text(lookup(metadata.get(), "xesam:album").get());
    r.art_url = variant_text(lookup(metadata.get(), "mpris:artUrl").get());
    if (auto length = variant_number(lookup(metadata.get(), "mpris:length").get())) r.end_seconds = *length / 1e6;
    if (auto position = variant_number(lookup(all.get(), "Position").get())) r.position_seconds = *position / 1e6;
    VariantPtr volume = lookup(all.get(), "Volume");
    if (volume && g_variant_is_of_type(volume.get(), G_VARIANT_TYPE_DOUBLE)) r.volume = g_variant_get_double(volume.get());
    return r;
  }

  std::optional<std::string> read_artwork(const std::string& art_url, std::size_t max_bytes) override {
    if (art_url.starts_with("file://")) return read_local_file(art_url, max_bytes);
    if (art_url.starts_with("https://")) return download(art_url, max_bytes);
    return std::nullopt;
  }

  void play_pause(const std::string& session) override { player_call(session, "PlayPause", nullptr); }
  void next(const std::string& session) override { player_call(session, "Next", nullptr); }
  void previous(const std::string& session) override { player_call(session, "Previous", nullptr); }

  void set_position(const std::string& session, double seconds) override {
    VariantPtr metadata = property(session, kPlayer, "Metadata");
    if (!metadata || !g_variant_is_of_type(metadata.get(), G_VARIANT_TYPE_VARDICT)) return;
    VariantPtr track(g_variant_lookup_value(metadata.get(), "mpris:trackid", G_VARIANT_TYPE_OBJECT_PATH));
    if (!track) return;
    // Microseconds from the track's start; NaN gives 0, anything too large the largest value.
    double us = seconds * 1e6;
    std::int64_t position = 0;
    if (us >= 9.223372036854775e18) position = std::numeric_limits<std::int64_t>::max();
    else if (us <= -9.223372036854775e18) position = std::numeric_limits<std::int64_t>::min();
    else if (!std::isnan(us)) position = static_cast<std::int64_t>(us);
    player_call(session, "SetPosition", g_variant_new("(ox)", g_variant_get_string(track.get(), nullptr), position));
  }

  bool set_volume(const std::string& session, double level) override {
    VariantPtr reply = call(session.c_str(), kPath, "org.freedesktop.DBus.Properties", "Set",
                            g_variant_new("(ssv)", kPlayer, "Volume", g_variant_new_double(level)), nullptr);
    return reply != nullptr;
  }

  void raise(const std::string& session) override {
    (void)call(session.c_str(), kPath, kRoot, "Raise", nullptr, nullptr);
  }

 private:
  GDBusConnection* connection() {
    std::lock_guard lock(mutex_);
    if (bus_ && g_dbus_connection_is_closed(bus_)) {
      g_object_unref(bus_);
      bus_ = nullptr;
    }
    if (!bus_) {
      GError* error = nullptr;
      if (address_.empty()) {
        gchar* session_address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        g_clear_error(&error);
        if (!session_address) return nullptr;
        address_ = session_address;
        g_free(session_address);
      }
      bus_ = g_dbus_connection_new_for_address_sync(
          address_.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
      g_clear_error(&error);
    }
    return bus_;
  }

  VariantPtr call(const char* dest, const char* path, const char* iface, const char* method, GVariant* args,
                  const GVariantType* reply_type) {
    GDBusConnection* bus = connection();
    if (!bus) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, dest, path, iface, method, args, reply_type,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    return VariantPtr(reply);
  }

  VariantPtr property(const std::string& session, const char* iface, const char* name) {
    VariantPtr reply = call(session.c_str(), kPath, "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", iface, name), G_VARIANT_TYPE("(v)"));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    return VariantPtr(value);
  }

  void player_call(const std::string& session, const char* method, GVariant* args) {
    (void)call(session.c_str(), kPath, kPlayer, method, args, nullptr);
  }

  std::mutex mutex_;
  std::string address_;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace

std::shared_ptr<MediaSessions> make_mpris_sessions(std::string bus_address) {
  return std::make_shared<MprisSessions>(std::move(bus_address));
}

}  // namespace quorvel::linux_impl

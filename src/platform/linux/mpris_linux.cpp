#include "platform/linux/mpris_linux.hpp"

#include <gio/gio.h>
#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>

#include "common/http.hpp"
#include "platform/linux/bus_connector.hpp"

namespace quorvel::linux_impl {
namespace {

constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRoot = "org.mpris.MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kBus = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
// A player that is probed because it let a call time out is given this long to answer.
constexpr int kProbeTimeoutMs = 5000;
// Setting up the connection runs in the background; one that is not ready after kConnectGiveUp is
// cancelled, and the next call after it ended starts another.
constexpr auto kConnectGiveUp = std::chrono::seconds(5);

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

VariantPtr lookup(GVariant* dict, const char* key) { return VariantPtr(g_variant_lookup_value(dict, key, nullptr)); }

// A whole number for `value`: NaN gives 0, anything beyond 64 bits the extreme values.
std::int64_t saturated_i64(double value) {
  // 2^63: the first double above every int64 (converting it, or more, is undefined).
  constexpr double kLimit = 9223372036854775808.0;
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
  if (std::isnan(value)) return 0;
  return static_cast<std::int64_t>(value);
}

// Microseconds for a position in seconds.
std::int64_t microseconds(double seconds) { return saturated_i64(seconds * 1e6); }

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

// Players the page names by its own short-name rules (spotify, chrome, msedge or edge, firefox,
// vlc in the application id); any other bus name, such as "chromium.instance4242", would show
// as its last piece ("instance4242").
bool page_names_player(std::string_view bus_suffix) {
  std::string lower(bus_suffix);
  for (char& c : lower) c = static_cast<char>(g_ascii_tolower(c));
  for (const char* known : {"spotify", "chrome", "msedge", "edge", "firefox", "vlc"})
    if (lower.find(known) != std::string::npos) return true;
  return false;
}

// The Name of the desktop entry a player names (with or without ".desktop"); none when there is
// no such entry.
std::optional<std::string> desktop_entry_name(const std::string& entry) {
  if (entry.empty()) return std::nullopt;
  const std::string id = entry.ends_with(".desktop") ? entry : entry + ".desktop";
  GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
  if (!info) return std::nullopt;
  std::optional<std::string> name;
  if (const char* text = g_app_info_get_name(G_APP_INFO(info)); text && *text) name = text;
  g_object_unref(info);
  return name;
}

// How a call ended.
struct CallOutcome {
  VariantPtr reply;        // set on success
  bool timed_out = false;  // the peer did not answer in time
};
using CallDone = std::function<void(CallOutcome)>;

// The players' calls and signals are dispatched on a main context of the adapter's own, which it
// iterates only inside its own calls: replies of calls made together are awaited together, so
// one player that does not answer costs one call's time limit, whatever the number of players.
class MprisSessions final : public MediaSessions {
 public:
  MprisSessions(std::string address, std::chrono::milliseconds connect_wait, std::chrono::milliseconds call_wait)
      : connector_(G_BUS_TYPE_SESSION, std::move(address), connect_wait, kConnectGiveUp),
        context_(g_main_context_new()),
        call_timeout_ms_(static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(call_wait.count(), 1, G_MAXINT))),
        probe_timeout_ms_(std::max(kProbeTimeoutMs, call_timeout_ms_)) {}

  ~MprisSessions() override {
    std::lock_guard lock(mutex_);
    drop_connection();
    g_main_context_unref(context_);
  }

  std::vector<std::string> sessions() override {
    std::lock_guard lock(mutex_);
    refresh();
    std::vector<std::string> names;
    for (const auto& [name, player] : players_)
      if (!player.unresponsive) names.push_back(name);
    return names;  // the map keeps them sorted
  }

  std::optional<std::string> current_session() override {
    std::lock_guard lock(mutex_);
    refresh();
    const Player* best = nullptr;
    const std::string* best_name = nullptr;
    for (const auto& [name, player] : players_) {
      if (player.unresponsive || player.active == 0) continue;
      if (!best || player.active > best->active) {
        best = &player;
        best_name = &name;
      }
    }
    if (!best_name) return std::nullopt;
    return *best_name;
  }

  bool session_is_playing(const std::string& session) override {
    std::lock_guard lock(mutex_);
    refresh();
    auto it = players_.find(session);
    return it != players_.end() && !it->second.unresponsive && it->second.status == "Playing";
  }

  std::optional<MediaSessionReading> read_session(const std::string& session) override {
    std::lock_guard lock(mutex_);
    if (!g_str_has_prefix(session.c_str(), kPrefix)) return std::nullopt;
    connect();
    pump();
    auto known = players_.find(session);
    if (known != players_.end() && known->second.unresponsive) return std::nullopt;
    VariantPtr all = player_properties(session);
    if (!all) return std::nullopt;
    VariantPtr metadata = lookup(all.get(), "Metadata");
    if (!metadata || !g_variant_is_of_type(metadata.get(), G_VARIANT_TYPE_VARDICT)) return std::nullopt;

    MediaSessionReading r;
    r.source = source_of(session);
    auto status = variant_text(lookup(all.get(), "PlaybackStatus").get());
    note_status(session, status);
    r.is_playing = status && *status == "Playing";
    r.can_next = variant_flag(lookup(all.get(), "CanGoNext").get());
    r.can_previous = variant_flag(lookup(all.get(), "CanGoPrevious").get());
    r.title = variant_text(lookup(metadata.get(), "xesam:title").get());
    r.artist = variant_text(lookup(metadata.get(), "xesam:artist").get());
    r.album = variant_text(lookup(metadata.get(), "xesam:album").get());
    r.art_url = variant_text(lookup(metadata.get(), "mpris:artUrl").get());
    if (auto length = variant_number(lookup(metadata.get(), "mpris:length").get())) r.end_seconds = *length / 1e6;
    if (auto position = variant_number(lookup(all.get(), "Position").get())) r.position_seconds = *position / 1e6;
    if (auto it = players_.find(session); it != players_.end()) r.pid = it->second.pid;
    return r;
  }

  std::optional<std::string> read_artwork(const std::string& art_url, std::size_t max_bytes) override {
    if (art_url.starts_with("file://")) return read_local_file(art_url, max_bytes);
    if (art_url.starts_with("https://")) return download(art_url, max_bytes);
    return std::nullopt;
  }

  void play_pause(const std::string& session) override { control(session, "PlayPause", nullptr); }
  void next(const std::string& session) override { control(session, "Next", nullptr); }
  void previous(const std::string& session) override { control(session, "Previous", nullptr); }

  void set_position(const std::string& session, double seconds) override {
    std::lock_guard lock(mutex_);
    connect();
    mark_active(session);
    VariantPtr all = player_properties(session);
    if (!all) return;
    VariantPtr metadata = lookup(all.get(), "Metadata");
    VariantPtr track;
    if (metadata && g_variant_is_of_type(metadata.get(), G_VARIANT_TYPE_VARDICT))
      track.reset(g_variant_lookup_value(metadata.get(), "mpris:trackid", G_VARIANT_TYPE_OBJECT_PATH));
    const std::int64_t target = microseconds(seconds);
    if (track) {
      call_player(session, kPlayer, "SetPosition",
                  g_variant_new("(ox)", g_variant_get_string(track.get(), nullptr), target));
      return;
    }
    // Without a track id SetPosition is ignored by the player; a relative seek from where it is
    // now reaches the same place.
    auto position = variant_number(lookup(all.get(), "Position").get());
    if (!position) return;
    const std::int64_t from = saturated_i64(*position);
    std::int64_t step = 0;
    if (__builtin_sub_overflow(target, from, &step))
      step = from < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    call_player(session, kPlayer, "Seek", g_variant_new("(x)", step));
  }

  void raise(const std::string& session) override {
    std::lock_guard lock(mutex_);
    connect();
    call_player(session, kRoot, "Raise", nullptr);
  }

 private:
  struct Player {
    std::string owner;                  // the unique bus name; empty until known
    std::optional<std::string> name;    // what the page is given as its source, once asked
    std::optional<std::uint32_t> pid;   // the owner's process
    std::optional<std::string> status;  // the last PlaybackStatus seen
    std::uint64_t active = 0;           // when it last started playing or was controlled; 0: never
    bool unresponsive = false;          // its last call timed out
    bool probing = false;               // a probe of an unresponsive player is on its way
  };

  // Connects when there is no usable connection. Only called at the start of a public call: it
  // may drop the old connection and what was learnt through it. A bus that takes long to set up a
  // connection (or never answers) costs the call that starts the attempt the connector's wait at
  // most and the others nothing; until it is ready there is no connection and nothing is seen.
  void connect() {
    if (bus_ && g_dbus_connection_is_closed(bus_)) drop_connection();
    if (bus_) return;
    GDBusConnection* bus = connector_.take();
    if (!bus) return;
    bus_ = bus;
    cancel_ = g_cancellable_new();
    ContextScope scope(context_);
    owner_changes_ = g_dbus_connection_signal_subscribe(bus_, kBus, kBus, "NameOwnerChanged", kBusPath, "org.mpris.MediaPlayer2",
                                                        G_DBUS_SIGNAL_FLAGS_MATCH_ARG0_NAMESPACE, on_owner_changed, this, nullptr);
    property_changes_ = g_dbus_connection_signal_subscribe(bus_, nullptr, kProperties, "PropertiesChanged", kPath, kPlayer,
                                                           G_DBUS_SIGNAL_FLAGS_NONE, on_properties_changed, this, nullptr);
  }

  // Forgets the connection and what was learnt through it; waits for its calls to end.
  void drop_connection() {
    if (!bus_) return;
    g_cancellable_cancel(cancel_);
    while (in_flight_ > 0) g_main_context_iteration(context_, TRUE);
    g_dbus_connection_signal_unsubscribe(bus_, owner_changes_);
    g_dbus_connection_signal_unsubscribe(bus_, property_changes_);
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_object_unref(cancel_);
    g_object_unref(bus_);
    cancel_ = nullptr;
    bus_ = nullptr;
    players_.clear();
    listed_ = false;
  }

  // Starts a call whose outcome `done` receives when the adapter's context is next iterated.
  void call_async(const char* dest, const char* path, const char* iface, const char* method, GVariant* args,
                  const GVariantType* reply_type, int timeout_ms, CallDone done) {
    GDBusConnection* bus = bus_;
    if (!bus || g_dbus_connection_is_closed(bus)) {
      if (args) g_variant_unref(g_variant_ref_sink(args));
      done({});
      return;
    }
    struct Pending {
      MprisSessions* self;
      CallDone done;
    };
    ++in_flight_;
    ContextScope scope(context_);
    g_dbus_connection_call(
        bus, dest, path, iface, method, args, reply_type, G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, cancel_,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          GError* error = nullptr;
          CallOutcome outcome;
          outcome.reply.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
          outcome.timed_out = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
          g_clear_error(&error);
          --pending->self->in_flight_;
          pending->done(std::move(outcome));
        },
        new Pending{this, std::move(done)});
  }

  // One call, awaited: its reply, or null.
  CallOutcome call(const char* dest, const char* path, const char* iface, const char* method, GVariant* args,
                   const GVariantType* reply_type) {
    CallOutcome out;
    bool finished = false;
    call_async(dest, path, iface, method, args, reply_type, call_timeout_ms_, [&](CallOutcome o) {
      out = std::move(o);
      finished = true;
    });
    while (!finished) g_main_context_iteration(context_, TRUE);
    return out;
  }

  // Runs the signals and replies that arrived meanwhile.
  void pump() {
    while (g_main_context_iteration(context_, FALSE)) {
    }
  }

  // A call to a player; a player that lets it time out is marked as not answering.
  VariantPtr call_player(const std::string& session, const char* iface, const char* method, GVariant* args,
                         const GVariantType* reply_type = nullptr) {
    CallOutcome out = call(session.c_str(), kPath, iface, method, args, reply_type);
    if (out.timed_out) mark_unresponsive(session);
    return std::move(out.reply);
  }

  // The player interface's properties as a dictionary, or null.
  VariantPtr player_properties(const std::string& session) {
    VariantPtr reply = call_player(session, kProperties, "GetAll", g_variant_new("(s)", kPlayer), G_VARIANT_TYPE("(a{sv})"));
    if (!reply) return nullptr;
    return VariantPtr(g_variant_get_child_value(reply.get(), 0));
  }

  // The source the page sees: the bus name after the MPRIS prefix when the page's rules name it,
  // else the player's Identity, else the Name of its DesktopEntry, else that bus name. Asked
  // once per player instance; a player that does not answer is asked again next time.
  std::string source_of(const std::string& session) {
    std::string suffix = session.substr(std::string_view(kPrefix).size());
    if (page_names_player(suffix)) return suffix;
    auto it = players_.find(session);
    if (it != players_.end() && it->second.name) return *it->second.name;
    CallOutcome out = call(session.c_str(), kPath, kProperties, "GetAll", g_variant_new("(s)", kRoot),
                           G_VARIANT_TYPE("(a{sv})"));
    if (out.timed_out) {
      mark_unresponsive(session);
      return suffix;
    }
    std::optional<std::string> name;
    if (out.reply) {
      VariantPtr all(g_variant_get_child_value(out.reply.get(), 0));
      name = variant_text(lookup(all.get(), "Identity").get());
      if (name && name->find_first_not_of(" \t") == std::string::npos) name.reset();
      if (!name)
        if (auto entry = variant_text(lookup(all.get(), "DesktopEntry").get())) name = desktop_entry_name(*entry);
    }
    if (!name) name = suffix;
    it = players_.find(session);
    if (it != players_.end()) it->second.name = name;
    return *name;
  }

  void control(const std::string& session, const char* method, GVariant* args) {
    std::lock_guard lock(mutex_);
    connect();
    mark_active(session);
    call_player(session, kPlayer, method, args);
  }

  void mark_active(const std::string& session) {
    auto it = players_.find(session);
    if (it != players_.end()) it->second.active = ++activity_clock_;
  }

  void mark_unresponsive(const std::string& session) {
    auto it = players_.find(session);
    if (it != players_.end()) it->second.unresponsive = true;
  }

  // A status seen for a player: one that starts playing becomes the most recently active.
  void note_status(const std::string& session, const std::optional<std::string>& status) {
    auto it = players_.find(session);
    if (it == players_.end()) return;
    Player& p = it->second;
    p.unresponsive = false;
    if (status == "Playing" && p.status != "Playing") p.active = ++activity_clock_;
    p.status = status;
  }

  // Brings the player list and every answering player's status up to date, asking them all at
  // once; a player that does not answer in time is left out, and probed until it answers again.
  void refresh() {
    connect();
    pump();
    if (!bus_) return;
    // The bus is asked for its names once per connection; from then on its NameOwnerChanged
    // signals (subscribed before the question) keep the list.
    if (!listed_) {
      CallOutcome listed = call(kBus, kBusPath, kBus, "ListNames", nullptr, G_VARIANT_TYPE("(as)"));
      if (!listed.reply) return;
      std::map<std::string, Player> present;
      GVariantIter* iter = nullptr;
      const gchar* name = nullptr;
      g_variant_get(listed.reply.get(), "(as)", &iter);
      while (g_variant_iter_loop(iter, "&s", &name)) {
        if (!g_str_has_prefix(name, kPrefix)) continue;
        auto known = players_.find(name);
        present[name] = known != players_.end() ? known->second : Player{};
      }
      g_variant_iter_free(iter);
      // A name that left while the question was under way was reported by its signal already.
      players_ = std::move(present);
      listed_ = true;
    }

    int waiting = 0;
    std::map<std::string, std::optional<std::string>> statuses;
    std::vector<std::string> timed_out;
    auto status_of = [](const CallOutcome& o) -> std::optional<std::string> {
      if (!o.reply) return std::nullopt;
      VariantPtr value(g_variant_get_child_value(o.reply.get(), 0));
      VariantPtr inner(g_variant_get_variant(value.get()));
      return variant_text(inner.get());
    };
    for (auto& [name, player] : players_) {
      const std::string session = name;
      if (player.owner.empty()) {
        ++waiting;
        call_async(kBus, kBusPath, kBus, "GetNameOwner", g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(s)"),
                   call_timeout_ms_, [this, session, &waiting](CallOutcome o) {
                     --waiting;
                     auto it = players_.find(session);
                     if (o.reply && it != players_.end()) {
                       const gchar* owner = nullptr;
                       g_variant_get(o.reply.get(), "(&s)", &owner);
                       it->second.owner = owner;
                     }
                   });
      }
      if (!player.pid) {
        ++waiting;
        call_async(kBus, kBusPath, kBus, "GetConnectionUnixProcessID", g_variant_new("(s)", name.c_str()),
                   G_VARIANT_TYPE("(u)"), call_timeout_ms_, [this, session, &waiting](CallOutcome o) {
                     --waiting;
                     auto it = players_.find(session);
                     if (o.reply && it != players_.end()) {
                       guint32 pid = 0;
                       g_variant_get(o.reply.get(), "(u)", &pid);
                       it->second.pid = pid;
                     }
                   });
      }
      GVariant* args = g_variant_new("(ss)", kPlayer, "PlaybackStatus");
      if (player.unresponsive) {
        // Not awaited: its answer, whenever it comes, brings the player back.
        if (player.probing) {
          g_variant_unref(g_variant_ref_sink(args));
          continue;
        }
        player.probing = true;
        call_async(session.c_str(), kPath, kProperties, "Get", args, G_VARIANT_TYPE("(v)"), probe_timeout_ms_,
                   [this, session, status_of](CallOutcome o) {
                     auto it = players_.find(session);
                     if (it == players_.end()) return;
                     it->second.probing = false;
                     if (o.reply) note_status(session, status_of(o));
                   });
        continue;
      }
      ++waiting;
      call_async(session.c_str(), kPath, kProperties, "Get", args, G_VARIANT_TYPE("(v)"), call_timeout_ms_,
                 [&, session](CallOutcome o) {
                   --waiting;
                   if (o.timed_out) timed_out.push_back(session);
                   else statuses[session] = status_of(o);
                 });
    }
    while (waiting > 0) g_main_context_iteration(context_, TRUE);

    for (const std::string& session : timed_out) mark_unresponsive(session);
    // Players seen playing for the first time together: the first in name order counts as the
    // most recently active.
    for (auto it = statuses.rbegin(); it != statuses.rend(); ++it) note_status(it->first, it->second);
  }

  static void on_owner_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                               GVariant* parameters, gpointer data) {
    auto* self = static_cast<MprisSessions*>(data);
    const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    if (!g_str_has_prefix(name, kPrefix)) return;
    if (!*new_owner) {
      self->players_.erase(name);
      return;
    }
    Player fresh;
    fresh.owner = new_owner;
    self->players_[name] = fresh;
  }

  static void on_properties_changed(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*,
                                    GVariant* parameters, gpointer data) {
    auto* self = static_cast<MprisSessions*>(data);
    if (!sender) return;
    VariantPtr changed(g_variant_get_child_value(parameters, 1));
    VariantPtr status = lookup(changed.get(), "PlaybackStatus");
    for (auto& [name, player] : self->players_) {
      if (player.owner != sender) continue;
      // A player that sends signals answers again.
      player.unresponsive = false;
      if (status) self->note_status(name, variant_text(status.get()));
    }
  }

  std::mutex mutex_;
  BusConnector connector_;
  GMainContext* context_;
  // A player that takes longer than this to answer counts as not answering and is left out until
  // it answers a probe (or sends a signal) again.
  const int call_timeout_ms_;
  const int probe_timeout_ms_;
  GDBusConnection* bus_ = nullptr;
  GCancellable* cancel_ = nullptr;
  guint owner_changes_ = 0;
  guint property_changes_ = 0;
  int in_flight_ = 0;
  std::map<std::string, Player> players_;  // by bus name
  bool listed_ = false;                     // players_ holds the bus's list, kept by its signals
  std::uint64_t activity_clock_ = 0;
};

}  // namespace

std::shared_ptr<MediaSessions> make_mpris_sessions(std::string bus_address, std::chrono::milliseconds connect_wait,
                                                  std::chrono::milliseconds call_wait) {
  return std::make_shared<MprisSessions>(std::move(bus_address), connect_wait, call_wait);
}

}  // namespace quorvel::linux_impl

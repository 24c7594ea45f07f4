#include "platform/linux/notices_dbus.hpp"

#include <gio/gio.h>

#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "common/channel.hpp"
#include "common/files.hpp"
#include "notices/reader.hpp"
#include "notices/store.hpp"

namespace quorvel::linux_impl {
namespace fs = std::filesystem;

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr std::size_t kMaxPending = 64;

struct PendingNotice {
  std::string app, summary, body;
};

struct Recorded {
  std::uint32_t id = 0;
  PendingNotice notice;
  bool stop = false;
};

}  // namespace

struct DBusNotificationCentre::Impl {
  const Clock& clock;
  std::unique_ptr<NoticeStore> store;  // used by the writer thread and clear() under store_mutex
  std::mutex store_mutex;
  GDBusConnection* monitor = nullptr;
  guint filter_id = 0;
  std::string monitor_name;  // our own unique name on the monitor connection

  // Notify calls waiting for the server's reply, by caller and serial. Filter thread only.
  std::map<std::pair<std::string, guint32>, PendingNotice> pending;

  Channel<Recorded>::Sender to_writer;
  Channel<Recorded>::Receiver writer_queue;
  std::thread writer;

  Impl(const Clock& c, std::unique_ptr<NoticeStore> s, std::pair<Channel<Recorded>::Sender, Channel<Recorded>::Receiver> ch)
      : clock(c), store(std::move(s)), to_writer(std::move(ch.first)), writer_queue(std::move(ch.second)) {}

  void on_message(GDBusMessage* message) {
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      if (g_strcmp0(g_dbus_message_get_interface(message), kService) != 0 ||
          g_strcmp0(g_dbus_message_get_member(message), "Notify") != 0)
        return;
      GVariant* body = g_dbus_message_get_body(message);
      if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)"))) return;
      const char *app = nullptr, *summary = nullptr, *text = nullptr;
      g_variant_get_child(body, 0, "&s", &app);
      g_variant_get_child(body, 3, "&s", &summary);
      g_variant_get_child(body, 4, "&s", &text);
      const char* sender = g_dbus_message_get_sender(message);
      if (!sender) return;
      if (pending.size() >= kMaxPending) pending.erase(pending.begin());  // replies that never came
      pending[{sender, g_dbus_message_get_serial(message)}] = {app, summary, text};
      return;
    }
    if (type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR) {
      const char* destination = g_dbus_message_get_destination(message);
      if (!destination) return;
      auto it = pending.find({destination, g_dbus_message_get_reply_serial(message)});
      if (it == pending.end()) return;
      PendingNotice notice = std::move(it->second);
      pending.erase(it);
      GVariant* body = g_dbus_message_get_body(message);
      if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN || !body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")))
        return;
      guint32 id = 0;
      g_variant_get(body, "(u)", &id);
      to_writer.send({id, std::move(notice), false});
    }
  }

  // Runs on GDBus's worker thread, shared by every connection of the process: only parse and
  // queue here, the database write happens on the writer thread.
  static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    if (!incoming) return message;
    // Replies meant for this connection itself (Hello, BecomeMonitor) go on as usual; everything
    // else is monitored traffic that GDBus must never answer, or the bus drops the monitor.
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    if ((type == G_DBUS_MESSAGE_TYPE_METHOD_RETURN || type == G_DBUS_MESSAGE_TYPE_ERROR) &&
        (self->monitor_name.empty() || g_strcmp0(g_dbus_message_get_destination(message), self->monitor_name.c_str()) == 0))
      return message;
    self->on_message(message);
    g_object_unref(message);
    return nullptr;
  }

  void run_writer() {
    for (;;) {
      auto item = writer_queue.receive_for(std::chrono::hours(24));
      if (!item) continue;
      if (item->stop) return;
      std::lock_guard lock(store_mutex);
      (void)store->record(item->id, item->notice.app, item->notice.summary, item->notice.body,
                          static_cast<std::int64_t>(clock.unix_ms()));
    }
  }
};

fs::path default_notice_store_folder() { return data_dir() / "notices"; }

DBusNotificationCentre::DBusNotificationCentre(fs::path folder, std::unique_ptr<Impl> impl)
    : folder_(std::move(folder)), impl_(std::move(impl)) {}

Result<std::shared_ptr<DBusNotificationCentre>> DBusNotificationCentre::create(fs::path store_folder, const Clock& clock) {
  auto store = NoticeStore::open(store_folder / kNotificationDbName);
  if (!store) return fail(store.error());
  auto impl = std::make_unique<Impl>(clock, std::move(*store), Channel<Recorded>::make());

  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    std::string msg = error ? error->message : "no session bus";
    g_clear_error(&error);
    return fail(msg);
  }
  impl->monitor = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!impl->monitor) {
    std::string msg = error ? error->message : "cannot connect to the session bus";
    g_clear_error(&error);
    return fail(msg);
  }
  g_dbus_connection_set_exit_on_close(impl->monitor, FALSE);
  impl->monitor_name = g_dbus_connection_get_unique_name(impl->monitor);
  impl->filter_id = g_dbus_connection_add_filter(impl->monitor, &Impl::filter, impl.get(), nullptr);

  const std::string notify_rule = std::string("type='method_call',interface='") + kService + "',member='Notify'";
  const std::string return_rule = std::string("type='method_return',sender='") + kService + "'";
  const std::string error_rule = std::string("type='error',sender='") + kService + "'";
  const gchar* rules[] = {notify_rule.c_str(), return_rule.c_str(), error_rule.c_str(), nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      impl->monitor, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
      "BecomeMonitor", g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    std::string msg = std::string("cannot monitor notifications: ") + (error ? error->message : "refused");
    g_clear_error(&error);
    g_dbus_connection_remove_filter(impl->monitor, impl->filter_id);
    g_object_unref(impl->monitor);
    return fail(msg);
  }
  g_variant_unref(reply);
  Impl* raw = impl.get();
  impl->writer = std::thread([raw] { raw->run_writer(); });
  return std::shared_ptr<DBusNotificationCentre>(new DBusNotificationCentre(std::move(store_folder), std::move(impl)));
}

DBusNotificationCentre::~DBusNotificationCentre() {
  g_dbus_connection_remove_filter(impl_->monitor, impl_->filter_id);
  g_dbus_connection_close_sync(impl_->monitor, nullptr, nullptr);
  g_object_unref(impl_->monitor);
  impl_->to_writer.send({0, {}, true});
  if (impl_->writer.joinable()) impl_->writer.join();
}

void DBusNotificationCentre::remove(const std::vector<std::uint32_t>& ids) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  for (std::uint32_t id : ids) {
    GVariant* reply = g_dbus_connection_call_sync(bus, kService, kPath, kService, "CloseNotification",
                                                  g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, 1000,
                                                  nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }
  g_object_unref(bus);
}

void DBusNotificationCentre::clear() {
  std::vector<std::uint32_t> ids;
  {
    std::lock_guard lock(impl_->store_mutex);
    ids = impl_->store->toast_ids();
  }
  remove(ids);
}

}  // namespace quorvel::linux_impl

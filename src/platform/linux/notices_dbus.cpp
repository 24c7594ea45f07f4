#include "platform/linux/notices_dbus.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <mutex>
#include <thread>
#include <utility>

#include "common/channel.hpp"
#include "common/files.hpp"
#include "common/thread_pool.hpp"
#include "notices/reader.hpp"
#include "notices/record_backlog.hpp"
#include "notices/store.hpp"

namespace quorvel::linux_impl {
namespace fs = std::filesystem;

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kBus = "org.freedesktop.DBus";
constexpr std::size_t kMaxPending = 64;
constexpr std::size_t kMaxSenders = 64;
constexpr std::size_t kMaxLive = 2 * NoticeStore::kKeptRows;
constexpr gint kCallTimeoutMs = 1000;
constexpr off_t kMaxDesktopEntryBytes = 1 << 20;

struct PendingNotice {
  std::string app, desktop_entry, sender, summary, body;
  std::uint32_t replaces_id = 0;  // the sender's own: the server's id of the notification it replaces
  std::int64_t arrival_unix_ms = 0;  // when the Notify call was seen
};

// What the monitor saw, handed to the writer thread in the bus's order.
struct Recorded {
  enum class Kind { kLookUpSender, kRecord, kClosed, kServerGone, kStop } kind = Kind::kRecord;
  std::uint32_t id = 0;  // the notification server's id (kRecord, kClosed)
  std::string server;  // the notification server's unique name (kRecord, kClosed, kServerGone)
  PendingNotice notice;
};

bool blank(std::string_view text) { return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos; }

// A desktop-file id is a file name of letters, digits, ".", "_" and "-"; anything else (a path,
// "..") is refused before it comes near the file system.
bool plain_desktop_id(std::string_view id) {
  if (id.empty() || id.size() > 255 || id.front() == '.') return false;
  for (char c : id)
    if (!g_ascii_isalnum(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// The regular file at `path`, at most kMaxDesktopEntryBytes; never blocks on a FIFO or device.
std::optional<std::string> read_small_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxDesktopEntryBytes) {
    std::string data(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::read(fd, data.data() + done, data.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    data.resize(done);
    text = std::move(data);
  }
  ::close(fd);
  return text;
}

// $XDG_DATA_HOME then $XDG_DATA_DIRS, with their defaults; relative entries are ignored.
std::vector<fs::path> xdg_data_dirs() {
  std::vector<fs::path> dirs;
  const char* home_data = std::getenv("XDG_DATA_HOME");
  if (home_data && *home_data == '/') dirs.emplace_back(home_data);
  else if (const char* home = std::getenv("HOME"); home && *home == '/') dirs.push_back(fs::path(home) / ".local/share");
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view list = data_dirs && *data_dirs ? data_dirs : "/usr/local/share/:/usr/share/";
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    const std::string_view dir = list.substr(0, colon);
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(std::string(dir));
    list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
  }
  return dirs;
}

// The file name of a process's executable, else its command name; nullopt when neither is there.
std::optional<std::string> process_executable_name(std::uint32_t pid) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  std::error_code ec;
  std::string name = fs::read_symlink(proc / "exe", ec).filename().string();
  constexpr std::string_view deleted = " (deleted)";
  if (name.ends_with(deleted)) name.resize(name.size() - deleted.size());
  if (name.empty()) {
    if (auto comm = read_small_file(proc / "comm")) {
      name = std::move(*comm);
      while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
    }
  }
  if (name.empty()) return std::nullopt;
  return name;
}

GDBusConnection* connect_to(const std::string& address, GError** error) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, error);
}

}  // namespace

std::optional<std::string> desktop_entry_name(std::string_view id) {
  if (id.ends_with(".desktop")) id.remove_suffix(8);
  if (!plain_desktop_id(id)) return std::nullopt;
  const std::string file = std::string(id) + ".desktop";
  for (const fs::path& dir : xdg_data_dirs()) {
    const auto text = read_small_file(dir / "applications" / file);
    if (!text) continue;
    // The first entry of that id hides the others, whatever it holds.
    GKeyFile* keys = g_key_file_new();
    std::optional<std::string> name;
    if (g_key_file_load_from_data(keys, text->data(), text->size(), G_KEY_FILE_NONE, nullptr)) {
      gchar* value = g_key_file_get_locale_string(keys, "Desktop Entry", "Name", nullptr, nullptr);
      if (value && !blank(value)) name = value;
      g_free(value);
    }
    g_key_file_free(keys);
    return name;
  }
  return std::nullopt;
}

struct DBusNotificationCentre::Impl {
  const Clock& clock;  // read on GDBus's worker thread as each Notify call is seen
  const fs::path database;
  const std::chrono::milliseconds retry_period;
  // Opened by the writer thread, which tries again every retry_period while another process
  // holds the file; used by the writer and clear() under store_mutex.
  std::unique_ptr<NoticeStore> store;
  std::mutex store_mutex;
  // What waits for the store, in arrival order. Writer thread only.
  RecordBacklog backlog;
  std::chrono::steady_clock::time_point next_attempt{};
  GDBusConnection* monitor = nullptr;  // receives only, once it is a monitor
  GDBusConnection* calls = nullptr;    // our own calls: process ids, CloseNotification
  guint filter_id = 0;
  std::string monitor_name;  // our own unique name on the monitor connection

  // Notify calls waiting for the server's reply, by caller and serial. Filter thread only.
  std::map<std::pair<std::string, guint32>, PendingNotice> pending;

  // What the notification servers issued during this run, by the server's unique bus name and
  // its id for the notification: the row that records it, and whether the server still shows it
  // (only then may it be asked to close it). A server's ids mean nothing to another server, nor
  // to the same one after a restart, which numbers from 1 again under a new unique name. An entry
  // is made once the row is written; it stops being open when the server reports the
  // notification closed, and goes when the server gives up the notification service or the row
  // is dismissed. Kept by the writer thread (so in the bus's order), read by the dismissal workers.
  struct Issued {
    std::int64_t row = 0;
    bool open = true;
    std::uint64_t order = 0;
  };
  using IssueKey = std::pair<std::string, std::uint32_t>;
  std::mutex live_mutex;
  std::map<IssueKey, Issued> live;
  std::uint64_t issued_count = 0;

  // Executable names of senders looked up while they were still connected. Writer thread only.
  std::map<std::string, std::string> sender_names;

  Channel<Recorded>::Sender to_writer;
  Channel<Recorded>::Receiver writer_queue;
  std::thread writer;

  Impl(const Clock& c, fs::path db, std::chrono::milliseconds retry,
       std::pair<Channel<Recorded>::Sender, Channel<Recorded>::Receiver> ch)
      : clock(c),
        database(std::move(db)),
        retry_period(retry),
        to_writer(std::move(ch.first)),
        writer_queue(std::move(ch.second)) {}

  void issued(const std::string& server, std::uint32_t id, std::int64_t row, bool open) {
    std::lock_guard lock(live_mutex);
    live[{server, id}] = {row, open, ++issued_count};
    if (live.size() > kMaxLive) {  // servers that never report closing: forget the oldest
      auto oldest = live.begin();
      for (auto it = live.begin(); it != live.end(); ++it)
        if (it->second.order < oldest->second.order) oldest = it;
      live.erase(oldest);
    }
  }

  // The row of the notification that `server` issued as `id` during this run.
  std::optional<std::int64_t> row_of(const std::string& server, std::uint32_t id) {
    std::lock_guard lock(live_mutex);
    auto it = live.find({server, id});
    if (it == live.end()) return std::nullopt;
    return it->second.row;
  }

  void closed_by_server(const std::string& server, std::uint32_t id) {
    std::lock_guard lock(live_mutex);
    if (auto it = live.find({server, id}); it != live.end()) it->second.open = false;
  }

  void server_gone(const std::string& server) {
    std::lock_guard lock(live_mutex);
    std::erase_if(live, [&](const auto& entry) { return entry.first.first == server; });
  }

  // The server and its id to ask to close `row`, taken out of the set: it is asked once.
  std::optional<IssueKey> take_open(std::int64_t row) {
    std::lock_guard lock(live_mutex);
    for (auto it = live.begin(); it != live.end(); ++it) {
      if (it->second.row != row) continue;
      std::optional<IssueKey> key;
      if (it->second.open) key = it->first;
      live.erase(it);
      return key;
    }
    return std::nullopt;
  }

  bool is_open(std::int64_t row) {
    std::lock_guard lock(live_mutex);
    for (const auto& [key, issue] : live)
      if (issue.row == row && issue.open) return true;
    return false;
  }

  void on_signal(GDBusMessage* message) {
    const char* sender = g_dbus_message_get_sender(message);
    GVariant* body = g_dbus_message_get_body(message);
    if (!sender || !body) return;
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    if (g_strcmp0(interface, kService) == 0 && g_strcmp0(member, "NotificationClosed") == 0 &&
        g_variant_is_of_type(body, G_VARIANT_TYPE("(uu)"))) {
      guint32 id = 0, reason = 0;
      g_variant_get(body, "(uu)", &id, &reason);
      to_writer.send({Recorded::Kind::kClosed, id, sender, {}});
      return;
    }
    // Only the bus itself speaks for name ownership.
    if (g_strcmp0(sender, kBus) == 0 && g_strcmp0(interface, kBus) == 0 &&
        g_strcmp0(member, "NameOwnerChanged") == 0 && g_variant_is_of_type(body, G_VARIANT_TYPE("(sss)"))) {
      const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
      g_variant_get(body, "(&s&s&s)", &name, &old_owner, &new_owner);
      if (g_strcmp0(name, kService) == 0 && old_owner && *old_owner)
        to_writer.send({Recorded::Kind::kServerGone, 0, old_owner, {}});
    }
  }

  void on_message(GDBusMessage* message) {
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    if (type == G_DBUS_MESSAGE_TYPE_SIGNAL) {
      on_signal(message);
      return;
    }
    if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
      if (g_strcmp0(g_dbus_message_get_interface(message), kService) != 0 ||
          g_strcmp0(g_dbus_message_get_member(message), "Notify") != 0)
        return;
      GVariant* body = g_dbus_message_get_body(message);
      if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(susssasa{sv}i)"))) return;
      const char *app = nullptr, *summary = nullptr, *text = nullptr, *desktop_entry = nullptr;
      guint32 replaces_id = 0;
      g_variant_get_child(body, 0, "&s", &app);
      g_variant_get_child(body, 1, "u", &replaces_id);
      g_variant_get_child(body, 3, "&s", &summary);
      g_variant_get_child(body, 4, "&s", &text);
      GVariant* hints = g_variant_get_child_value(body, 6);
      std::string entry;
      if (g_variant_lookup(hints, "desktop-entry", "&s", &desktop_entry)) entry = desktop_entry;
      g_variant_unref(hints);
      const char* sender = g_dbus_message_get_sender(message);
      if (!sender) return;
      // The sender's process can only be asked for while it is connected, which a one-shot
      // sender (notify-send) is not for long after the reply: ask now.
      if (blank(app)) to_writer.send({Recorded::Kind::kLookUpSender, 0, {}, PendingNotice{{}, {}, sender, {}, {}}});
      if (pending.size() >= kMaxPending) pending.erase(pending.begin());  // replies that never came
      // Stamped here, as it arrives: the writer may be waiting for the database meanwhile.
      pending[{sender, g_dbus_message_get_serial(message)}] = {
          app, std::move(entry), sender, summary, text, replaces_id, static_cast<std::int64_t>(clock.unix_ms())};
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
      const char* server = g_dbus_message_get_sender(message);
      if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN || !server || !body ||
          !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")))
        return;
      guint32 id = 0;
      g_variant_get(body, "(u)", &id);
      to_writer.send({Recorded::Kind::kRecord, id, server, std::move(notice)});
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

  std::optional<std::string> sender_executable(const std::string& sender) {
    GVariant* reply = g_dbus_connection_call_sync(calls, kBus, "/org/freedesktop/DBus", kBus,
                                                  "GetConnectionUnixProcessID", g_variant_new("(s)", sender.c_str()),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                  nullptr, nullptr);
    if (!reply) return std::nullopt;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return process_executable_name(pid);
  }

  // The sender as the user knows it: the name it gave, else its desktop entry's Name, else its
  // executable's name; empty when none of them can be had.
  std::string sender_name(const PendingNotice& notice) {
    if (!blank(notice.app)) return notice.app;
    if (!notice.desktop_entry.empty())
      if (auto name = desktop_entry_name(notice.desktop_entry)) return *name;
    if (auto it = sender_names.find(notice.sender); it != sender_names.end()) return it->second;
    return sender_executable(notice.sender).value_or(std::string());
  }

  // An item whose handling throws is lost alone: the writer takes up the queue again.
  void run_writer() {
    while (!run_loop_step([this] { serve_writer_queue(); })) {
    }
  }

  bool store_waited_for() const { return !store || !backlog.empty(); }

  // Opens the store when it is not open yet, then writes what waits, oldest first, until a write
  // fails; what is left is tried again after retry_period. A notification with nothing waiting
  // before it waits for another connection's lock as long as the store allows; any other attempt
  // does not wait, so that the sender lookups queued behind it are not held up while the file
  // stays held.
  void write_waiting(bool fresh) {
    const auto lock_wait =
        fresh && store && backlog.size() == 1 ? NoticeStore::kLockWait : std::chrono::milliseconds(0);
    if (!store) {
      auto opened = NoticeStore::open(database, std::chrono::milliseconds(0));
      if (opened) {
        std::lock_guard lock(store_mutex);
        store = std::move(*opened);
      }
    }
    // The whole backlog goes in one transaction: one write to the disk, not one per notification
    // (a burst behind a held file would otherwise take a sync each on a busy disk).
    if (store && !backlog.empty()) {
      std::vector<NoticeStore::Notice> notices;
      notices.reserve(backlog.size());
      for (const NoticeToRecord& notice : backlog)
        notices.push_back({notice.replacing, notice.app, notice.summary, notice.body, notice.arrival_unix_ms});
      std::lock_guard lock(store_mutex);
      store->set_lock_wait(lock_wait);
      auto rows = store->record_all(notices);
      store->set_lock_wait(NoticeStore::kLockWait);
      if (rows) {
        // Known as issued before the lock is let go: a removal of a row, which anyone may read
        // once it is written, waits for this lock first (the one nesting of the two locks).
        std::size_t i = 0;
        for (const NoticeToRecord& notice : backlog) {
          if (!notice.server.empty()) issued(notice.server, notice.server_id, (*rows)[i], notice.open);
          ++i;
        }
        backlog.clear();
      }
    }
    next_attempt = std::chrono::steady_clock::now() + retry_period;
  }

  // Until a stop item.
  void serve_writer_queue() {
    if (store_waited_for()) write_waiting(false);
    for (;;) {
      std::chrono::milliseconds wait = std::chrono::hours(24);
      if (store_waited_for())
        wait = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          next_attempt - std::chrono::steady_clock::now()));
      auto item = writer_queue.receive_for(wait);
      bool fresh = false;
      if (item) {
        switch (item->kind) {
          case Recorded::Kind::kStop: return;
          case Recorded::Kind::kLookUpSender: {
            const std::string& sender = item->notice.sender;
            if (sender_names.contains(sender)) break;
            if (sender_names.size() >= kMaxSenders) sender_names.erase(sender_names.begin());
            if (auto name = sender_executable(sender)) sender_names[sender] = std::move(*name);
            break;
          }
          case Recorded::Kind::kRecord: {
            NoticeToRecord notice{item->server,
                                  item->id,
                                  std::nullopt,
                                  sender_name(item->notice),
                                  std::move(item->notice.summary),
                                  std::move(item->notice.body),
                                  item->notice.arrival_unix_ms};
            // A replacement (the server answers the id it was asked to replace) overwrites the
            // row of the notification it replaces, or takes its place while that one still waits;
            // anything else is a notification of its own.
            const bool replacement = item->notice.replaces_id != 0 && item->notice.replaces_id == item->id;
            if (!replacement || !backlog.replace(notice)) {
              if (replacement) notice.replacing = row_of(item->server, item->id);
              backlog.add(std::move(notice));
            }
            fresh = true;
            break;
          }
          case Recorded::Kind::kClosed:
            closed_by_server(item->server, item->id);
            backlog.closed(item->server, item->id);
            break;
          case Recorded::Kind::kServerGone:
            server_gone(item->server);
            backlog.server_gone(item->server);
            break;
        }
      }
      if (store_waited_for() && (fresh || std::chrono::steady_clock::now() >= next_attempt)) write_waiting(fresh);
    }
  }
};

fs::path default_notice_store_folder() { return data_dir() / "notices"; }

namespace {

// The recorded notices when nothing records: listed and removed like any others.
class UnmonitoredNotices final : public NotificationCentre {
 public:
  explicit UnmonitoredNotices(fs::path folder) : folder_(std::move(folder)) {}
  std::optional<fs::path> database_folder() const override { return folder_; }
  NoticeFormat notice_format() const override { return NoticeFormat::kRecorded; }
  void remove(const std::vector<std::uint32_t>&) override {}
  void clear() override {}

 private:
  fs::path folder_;
};

}  // namespace

std::shared_ptr<NotificationCentre> make_unmonitored_notices(fs::path store_folder) {
  return std::make_shared<UnmonitoredNotices>(std::move(store_folder));
}

DBusNotificationCentre::DBusNotificationCentre(fs::path folder, std::unique_ptr<Impl> impl)
    : folder_(std::move(folder)), impl_(std::move(impl)) {}

Result<std::shared_ptr<DBusNotificationCentre>> DBusNotificationCentre::create(fs::path store_folder,
                                                                               const Clock& clock,
                                                                               std::chrono::milliseconds retry_period) {
  auto impl =
      std::make_unique<Impl>(clock, store_folder / kNotificationDbName, retry_period, Channel<Recorded>::make());

  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    std::string msg = error ? error->message : "no session bus";
    g_clear_error(&error);
    return fail(msg);
  }
  const std::string bus_address = address;
  g_free(address);
  impl->monitor = connect_to(bus_address, &error);
  if (impl->monitor) impl->calls = connect_to(bus_address, &error);
  if (!impl->monitor || !impl->calls) {
    std::string msg = error ? error->message : "cannot connect to the session bus";
    g_clear_error(&error);
    if (impl->monitor) g_object_unref(impl->monitor);
    return fail(msg);
  }
  g_dbus_connection_set_exit_on_close(impl->monitor, FALSE);
  g_dbus_connection_set_exit_on_close(impl->calls, FALSE);
  impl->monitor_name = g_dbus_connection_get_unique_name(impl->monitor);
  impl->filter_id = g_dbus_connection_add_filter(impl->monitor, &Impl::filter, impl.get(), nullptr);

  const std::string notify_rule = std::string("type='method_call',interface='") + kService + "',member='Notify'";
  const std::string return_rule = std::string("type='method_return',sender='") + kService + "'";
  const std::string error_rule = std::string("type='error',sender='") + kService + "'";
  const std::string closed_rule =
      std::string("type='signal',interface='") + kService + "',member='NotificationClosed'";
  const std::string owner_rule = std::string("type='signal',sender='") + kBus + "',interface='" + kBus +
                                 "',member='NameOwnerChanged',arg0='" + kService + "'";
  const gchar* rules[] = {notify_rule.c_str(), return_rule.c_str(), error_rule.c_str(),
                          closed_rule.c_str(), owner_rule.c_str(),  nullptr};
  GVariant* reply = g_dbus_connection_call_sync(
      impl->monitor, kBus, "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
      g_variant_new("(^asu)", rules, 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  if (!reply) {
    std::string msg = std::string("cannot monitor notifications: ") + (error ? error->message : "refused");
    g_clear_error(&error);
    g_dbus_connection_remove_filter(impl->monitor, impl->filter_id);
    g_object_unref(impl->monitor);
    g_object_unref(impl->calls);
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
  impl_->to_writer.send({Recorded::Kind::kStop, 0, {}, {}});
  if (impl_->writer.joinable()) impl_->writer.join();
  g_dbus_connection_close_sync(impl_->calls, nullptr, nullptr);
  g_object_unref(impl_->calls);
}

void DBusNotificationCentre::remove(const std::vector<std::uint32_t>& rows) {
  // A row written just now is known as issued once the writer lets go of the store.
  { std::lock_guard written(impl_->store_mutex); }
  // A server that let one call time out is not asked again in this removal: a clearing of many
  // rows would otherwise wait a second for each.
  std::set<std::string> silent;
  for (std::uint32_t row : rows) {
    // Sent to the issuing server's unique name: should it have left meanwhile, the call goes
    // nowhere instead of to the server that took its place.
    const auto issue = impl_->take_open(row);
    if (!issue) continue;
    const auto& [server, id] = *issue;
    if (silent.contains(server)) continue;
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(impl_->calls, server.c_str(), kPath, kService, "CloseNotification",
                                                  g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  kCallTimeoutMs, nullptr, &error);
    if (reply) g_variant_unref(reply);
    if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) silent.insert(server);
    g_clear_error(&error);
  }
}

void DBusNotificationCentre::clear() {
  std::vector<std::int64_t> rows;
  {
    std::lock_guard lock(impl_->store_mutex);
    if (impl_->store) rows = impl_->store->toast_ids();
  }
  std::vector<std::uint32_t> open;
  for (std::int64_t row : rows)
    if (row > 0 && row <= UINT32_MAX && impl_->is_open(row)) open.push_back(static_cast<std::uint32_t>(row));
  remove(open);
}

}  // namespace quorvel::linux_impl

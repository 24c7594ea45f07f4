// The desktop's notifications on a private session bus with a stand-in notification server
// (python3-dbusmock's notification daemon), which is stopped and started again where a test needs
// a restarted server.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <thread>

#include "notices/dismiss.hpp"
#include "notices/reader.hpp"
#include "notices/store.hpp"
#include "notices/toast.hpp"
#include "platform/linux/notices_dbus.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

// Each notification arrives a second after the one before, so the list's order is the sending order.
class ManualClock : public Clock {
 public:
  std::uint64_t unix_ms() const override { return 1700000000000 + 1000 * calls_++; }
  std::chrono::steady_clock::time_point monotonic() const override { return {}; }

 private:
  mutable std::atomic<std::uint64_t> calls_{0};
};

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// A private session bus with a mock notification server on it, for the life of the test.
class PrivateSessionBus {
 public:
  PrivateSessionBus()
      : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}), address_(daemon_.next_line()) {}
  const std::string& address() const { return address_; }

  bool start_notification_server() {
    server_ = std::make_unique<testing::ChildProcess>(
        std::vector<std::string>{"/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"},
        testing::ChildProcess::Output::kInherit);
    if (server_->pid() < 0) return false;
    return testing::wait_until([&] { return server_owned(); }, std::chrono::seconds(10), std::chrono::milliseconds(20));
  }

  // Stops the server and waits until the bus has given up its name.
  bool stop_notification_server() {
    server_.reset();
    return testing::wait_until([&] { return !server_owned(); });
  }

  GDBusConnection* connect() const {
    return g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

 private:
  bool server_owned() const {
    GDBusConnection* bus = connect();
    if (!bus) return false;
    bool owned = false;
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kService),
                                              G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (r) {
      gboolean b = FALSE;
      g_variant_get(r, "(b)", &b);
      owned = b;
      g_variant_unref(r);
    }
    g_object_unref(bus);
    return owned;
  }

  testing::ChildProcess daemon_;  // stopped last: the server below goes first
  std::string address_;
  std::unique_ptr<testing::ChildProcess> server_;
};

std::uint32_t send_notification(GDBusConnection* bus, const char* app, const char* summary, const char* body,
                                const char* desktop_entry = nullptr, std::uint32_t replaces_id = 0) {
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (desktop_entry) g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry));
  GVariant* r = g_dbus_connection_call_sync(
      bus, kService, kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", app, replaces_id, "", summary, body, &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!r) return 0;
  guint32 id = 0;
  g_variant_get(r, "(u)", &id);
  g_variant_unref(r);
  return id;
}

// The ids the running mock server was asked to close, in call order.
std::vector<std::uint32_t> closed_ids(GDBusConnection* bus) {
  std::vector<std::uint32_t> ids;
  GVariant* r = g_dbus_connection_call_sync(bus, kService, kPath, "org.freedesktop.DBus.Mock", "GetCalls", nullptr,
                                            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!r) return ids;
  GVariantIter* iter;
  g_variant_get(r, "(a(tsav))", &iter);
  guint64 t;
  const char* name;
  GVariantIter* args;
  while (g_variant_iter_loop(iter, "(t&sav)", &t, &name, &args)) {
    if (g_strcmp0(name, "CloseNotification") != 0) continue;
    GVariant* first = nullptr;
    if (g_variant_iter_next(args, "v", &first)) {
      if (g_variant_is_of_type(first, G_VARIANT_TYPE_UINT32)) ids.push_back(g_variant_get_uint32(first));
      else if (g_variant_is_of_type(first, G_VARIANT_TYPE_INT32))
        ids.push_back(static_cast<std::uint32_t>(g_variant_get_int32(first)));
      g_variant_unref(first);
    }
  }
  g_variant_iter_free(iter);
  g_variant_unref(r);
  return ids;
}

// The server says it closed a notification, as it does when one expires or the user closes it.
void server_reports_closed(GDBusConnection* bus, std::uint32_t id) {
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&args, "v", g_variant_new_uint32(id));
  g_variant_builder_add(&args, "v", g_variant_new_uint32(1));
  GVariant* r = g_dbus_connection_call_sync(bus, kService, kPath, "org.freedesktop.DBus.Mock", "EmitSignal",
                                            g_variant_new("(sssav)", kService, "NotificationClosed", "uu", &args),
                                            nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (r) g_variant_unref(r);
}

class DBusNotices : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 missing";
    ASSERT_FALSE(session_.address().empty()) << "dbus-daemon did not start";
    bus_env_ = std::make_unique<testing::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", session_.address().c_str());
    ASSERT_TRUE(session_.start_notification_server());
    client_ = session_.connect();
    ASSERT_TRUE(client_);
  }
  void TearDown() override {
    if (client_) g_object_unref(client_);
  }

  std::shared_ptr<linux_impl::DBusNotificationCentre> start_centre() { return start_centre(clock_); }
  std::shared_ptr<linux_impl::DBusNotificationCentre> start_centre(const Clock& clock) {
    auto centre = linux_impl::DBusNotificationCentre::create(dir_.path() / "notices", clock);
    EXPECT_TRUE(centre) << centre.error();
    return centre ? *centre : nullptr;
  }

  std::vector<SystemNotice> notices() {
    return read_windows_notices(dir_.path() / "notices", dir_.path() / "work", NoticeFormat::kRecorded);
  }

  // Waits until the recorder has written a row with this body (it writes on its own thread).
  bool recorded(std::string_view body) {
    return testing::wait_until([&] {
      for (const auto& n : notices())
        if (n.body == body) return true;
      return false;
    });
  }

  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    for (const auto& n : notices()) ids.push_back(n.id);
    return ids;
  }

  PrivateSessionBus session_;
  std::unique_ptr<testing::ScopedEnv> bus_env_;
  GDBusConnection* client_ = nullptr;
  testing::TempDir dir_;
  ManualClock clock_;
};

TEST_F(DBusNotices, NotifiedToastsAppearAndDismissalClosesThem) {
  auto centre = start_centre();
  ASSERT_TRUE(centre);
  const std::uint32_t id = send_notification(client_, "org.example.Mailer", "New mail", "From Ann &amp; <b>Bob</b>");
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(recorded("New mail \xE2\x80\x94 From Ann & Bob"));
  const auto listed = notices();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "win-1");
  EXPECT_EQ(listed[0].app, "org.example.Mailer");  // the sender's own words
  EXPECT_EQ(listed[0].at, 1700000000000);

  dismiss_system_notices({listed[0].id}, centre);
  EXPECT_EQ(closed_ids(client_), std::vector<std::uint32_t>{id});
  EXPECT_TRUE(notices().empty());
}

TEST_F(DBusNotices, SenderNamesFromTheNotificationItsDesktopEntryOrItsExecutable) {
  testing::ScopedEnv data_home("XDG_DATA_HOME", (dir_.path() / "data").c_str());
  testing::ScopedEnv data_dirs("XDG_DATA_DIRS", (dir_.path() / "system").c_str());
  fs::create_directories(dir_.path() / "data" / "applications");
  std::ofstream(dir_.path() / "data" / "applications" / "org.example.Mail.desktop")
      << "[Desktop Entry]\nType=Application\nName=Example Mail\nName[xx]=Other\nExec=mail\n";
  fs::create_directories(dir_.path() / "system" / "applications");
  std::ofstream(dir_.path() / "system" / "applications" / "nameless.desktop") << "[Desktop Entry]\nType=Application\n";
  std::ofstream(dir_.path() / "secret.desktop") << "[Desktop Entry]\nName=Outside the folders\n";
  ::mkfifo((dir_.path() / "data" / "applications" / "fifo.desktop").c_str(), 0600);  // must not block

  auto centre = start_centre();
  ASSERT_TRUE(centre);
  // The test process itself sends, so its executable stands in for a sender that names nothing.
  const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
  struct Case {
    const char* app;
    const char* desktop_entry;
    std::string shown;
  };
  const Case cases[] = {
      {"Mozilla Thunderbird 128.0", nullptr, "Mozilla Thunderbird 128.0"},
      {"Mozilla Thunderbird 128.0", "org.example.Mail", "Mozilla Thunderbird 128.0"},  // its own name first
      {"", "org.example.Mail", "Example Mail"},
      {" ", "org.example.Mail.desktop", "Example Mail"},
      {"", "nameless", self},
      {"", "../secret", self},
      {"", "fifo", self},
      {"", nullptr, self},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string summary = "case " + std::to_string(n++);
    ASSERT_NE(send_notification(client_, c.app, summary.c_str(), "", c.desktop_entry), 0u);
    ASSERT_TRUE(recorded(summary)) << summary;
    EXPECT_EQ(notices().front().app, c.shown) << summary;
  }
}

// A restarted server numbers from 1 again: its notifications still get rows of their own, and
// each server is asked to close only what it issued.
TEST_F(DBusNotices, AfterTheServerRestartsBothNotificationsKeepRowsOfTheirOwn) {
  auto centre = start_centre();
  ASSERT_TRUE(centre);
  ASSERT_EQ(send_notification(client_, "Firefox", "Firefox 1", ""), 1u);
  ASSERT_TRUE(recorded("Firefox 1"));
  ASSERT_EQ(send_notification(client_, "Firefox", "Firefox 2", ""), 2u);
  ASSERT_TRUE(recorded("Firefox 2"));
  ASSERT_TRUE(session_.stop_notification_server());
  ASSERT_TRUE(session_.start_notification_server());
  ASSERT_EQ(send_notification(client_, "Slack", "Slack 1", ""), 1u);
  ASSERT_TRUE(recorded("Slack 1"));
  const auto listed = notices();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].body, "Slack 1");
  EXPECT_EQ(listed[1].body, "Firefox 2");
  EXPECT_EQ(listed[2].body, "Firefox 1");
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"win-3", "win-2", "win-1"}));

  // The new server's notification: that row goes and the new server closes its own id 1.
  dismiss_system_notices({listed[0].id}, centre);
  EXPECT_EQ(closed_ids(client_), std::vector<std::uint32_t>{1});
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"win-2", "win-1"}));

  // The old server's: only that row goes; the new server hears nothing of it.
  dismiss_system_notices({listed[2].id}, centre);
  EXPECT_EQ(closed_ids(client_), std::vector<std::uint32_t>{1});
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"win-2"});

  // Clearing closes only what the running server issued and still shows.
  ASSERT_EQ(send_notification(client_, "Slack", "Slack 2", ""), 2u);
  ASSERT_TRUE(recorded("Slack 2"));
  clear_system_notices(centre);
  EXPECT_EQ(closed_ids(client_), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(notices().empty());
}

TEST_F(DBusNotices, ARowsIdIsNeverGivenToALaterNotification) {
  {
    auto first_run = start_centre();
    ASSERT_TRUE(first_run);
    ASSERT_EQ(send_notification(client_, "Firefox", "First run", ""), 1u);
    ASSERT_TRUE(recorded("First run"));
    dismiss_system_notices({"win-1"}, first_run);
    ASSERT_TRUE(notices().empty());
  }
  ASSERT_TRUE(session_.stop_notification_server());
  ASSERT_TRUE(session_.start_notification_server());
  auto centre = start_centre();
  ASSERT_TRUE(centre);
  ASSERT_EQ(send_notification(client_, "Firefox", "Second run", ""), 1u);
  ASSERT_TRUE(recorded("Second run"));
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"win-2"});  // the page may still hide win-1
}

// A replacement keeps its row; a notification that merely reuses a closed one's id does not.
TEST_F(DBusNotices, AReplacedNotificationKeepsItsRow) {
  auto centre = start_centre();
  ASSERT_TRUE(centre);
  const std::uint32_t id = send_notification(client_, "Downloads", "Downloading 10%", "");
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(recorded("Downloading 10%"));
  ASSERT_EQ(send_notification(client_, "Downloads", "Downloading 90%", "", nullptr, id), id);
  ASSERT_TRUE(recorded("Downloading 90%"));
  const auto listed = notices();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, "win-1");
  EXPECT_EQ(listed[0].at, 1700000001000);

  // The user took it off the list; an update of it afterwards is listed anew.
  dismiss_system_notices({"win-1"}, centre);
  EXPECT_EQ(closed_ids(client_), std::vector<std::uint32_t>{id});
  ASSERT_EQ(send_notification(client_, "Downloads", "Done", "", nullptr, id), id);
  ASSERT_TRUE(recorded("Done"));
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"win-2"});
}

TEST_F(DBusNotices, RowsOfAnEarlierRunAndNotificationsTheServerClosedAreOnlyDeleted) {
  {
    auto first_run = start_centre();
    ASSERT_TRUE(first_run);
    ASSERT_EQ(send_notification(client_, "Firefox", "From the first run", ""), 1u);
    ASSERT_TRUE(recorded("From the first run"));
  }
  // Sent while the program is not running: never listed.
  ASSERT_EQ(send_notification(client_, "Signal", "Never listed", ""), 2u);

  auto centre = start_centre();
  ASSERT_TRUE(centre);
  ASSERT_EQ(send_notification(client_, "Chat", "Expired", ""), 3u);
  ASSERT_TRUE(recorded("Expired"));
  server_reports_closed(client_, 3);
  ASSERT_EQ(send_notification(client_, "Chat", "Still shown", ""), 4u);
  ASSERT_TRUE(recorded("Still shown"));  // the recorder has seen everything before it too
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"win-3", "win-2", "win-1"}));

  dismiss_system_notices({"win-1", "win-2"}, centre);
  EXPECT_TRUE(closed_ids(client_).empty());
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"win-3"});

  clear_system_notices(centre);
  EXPECT_EQ(closed_ids(client_), std::vector<std::uint32_t>{4});
  EXPECT_TRUE(notices().empty());
}

// The recorder's database held by another process: dismissing and clearing are refused with the
// reason, and the notification stays listed until a removal gets through.
TEST_F(DBusNotices, RemovalsFromAHeldDatabaseAreRefusedAndTheRowsStay) {
  auto centre = start_centre();
  ASSERT_TRUE(centre);
  ASSERT_EQ(send_notification(client_, "Mail", "Kept", ""), 1u);
  ASSERT_TRUE(recorded("Kept"));
  {
    testing::ChildProcess holder({"python3", "-c",
                                  "import sqlite3, sys, time\n"
                                  "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                                  "c.execute('BEGIN EXCLUSIVE')\n"
                                  "print('held', flush=True)\n"
                                  "time.sleep(600)\n",
                                  (dir_.path() / "notices" / "wpndatabase.db").string()});
    ASSERT_EQ(holder.next_line(), "held");
    for (const Status& refused : {dismiss_system_notices({"win-1"}, centre), clear_system_notices(centre)}) {
      ASSERT_FALSE(refused);
      EXPECT_EQ(refused.error(), "database is locked");
    }
  }
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"win-1"});
  EXPECT_TRUE(clear_system_notices(centre));
  EXPECT_TRUE(notices().empty());
}

// Another process holding the recorder's database, as the one in the holder below does with
// BEGIN EXCLUSIVE, until the holder ends (after `seconds`, or when the test drops it).
std::unique_ptr<testing::ChildProcess> hold_database(const fs::path& db, int seconds = 600) {
  auto holder = std::make_unique<testing::ChildProcess>(std::vector<std::string>{
      "python3", "-c",
      "import sqlite3, sys, time\n"
      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
      "c.execute('BEGIN EXCLUSIVE')\n"
      "print('held', flush=True)\n"
      "time.sleep(int(sys.argv[2]))\n",
      db.string(), std::to_string(seconds)});
  if (holder->next_line() != "held") return nullptr;
  return holder;
}

// Held when the program starts: recording starts once the file is free, and what was sent
// meanwhile is written then, in order, a replacement in its notification's place, each row still
// closing its notification on the desktop.
TEST_F(DBusNotices, ADatabaseHeldAtStartIsRecordedIntoOnceFree) {
  const fs::path db = dir_.path() / "notices" / "wpndatabase.db";
  {
    auto earlier = NoticeStore::open(db);
    ASSERT_TRUE(earlier);
    ASSERT_EQ((*earlier)->record(std::nullopt, "Mail", "From an earlier run", "", 1600000000000), 1);
  }
  auto holder = hold_database(db);
  ASSERT_TRUE(holder);
  auto centre = start_centre();
  ASSERT_TRUE(centre);
  const std::uint32_t first = send_notification(client_, "Downloads", "Downloading 10%", "");
  ASSERT_NE(first, 0u);
  ASSERT_NE(send_notification(client_, "Chat", "Sent while held", ""), 0u);
  ASSERT_EQ(send_notification(client_, "Downloads", "Downloading 90%", "", nullptr, first), first);
  holder.reset();

  ASSERT_TRUE(recorded("Sent while held"));
  ASSERT_TRUE(recorded("Downloading 90%"));
  const auto listed = notices();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].body, "Downloading 90%");
  EXPECT_EQ(listed[0].id, "win-2");
  EXPECT_EQ(listed[1].body, "Sent while held");
  EXPECT_EQ(listed[1].id, "win-3");
  EXPECT_EQ(listed[2].body, "From an earlier run");

  ASSERT_TRUE(dismiss_system_notices({"win-2"}, centre));
  EXPECT_EQ(closed_ids(client_), std::vector<std::uint32_t>{first});
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"win-3", "win-1"}));
}

// Held for longer than a write waits while the program runs: the notification is written once
// the holder lets go (the holder ends on its own, well after the write has given up waiting).
TEST_F(DBusNotices, ANotificationSentWhileTheDatabaseIsHeldIsWrittenLater) {
  auto centre = start_centre();
  ASSERT_TRUE(centre);
  ASSERT_NE(send_notification(client_, "Mail", "Before", ""), 0u);
  ASSERT_TRUE(recorded("Before"));
  auto holder = hold_database(dir_.path() / "notices" / "wpndatabase.db", 4);
  ASSERT_TRUE(holder);
  ASSERT_NE(send_notification(client_, "Mail", "While held", ""), 0u);
  ASSERT_TRUE(recorded("While held"));
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"win-2", "win-1"}));
}

// Every row of the recorder's database by id: its body and its arrival time in milliseconds.
std::vector<std::pair<std::string, std::int64_t>> stored_rows(const fs::path& db) {
  std::vector<std::pair<std::string, std::int64_t>> rows;
  sqlite3* conn = nullptr;
  if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(conn);
    return rows;
  }
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(conn, "SELECT Payload, ArrivalTime FROM Notification ORDER BY Id", -1, &q, nullptr);
  while (q && sqlite3_step(q) == SQLITE_ROW) {
    const std::string payload(static_cast<const char*>(sqlite3_column_blob(q, 0)),
                              static_cast<std::size_t>(sqlite3_column_bytes(q, 0)));
    rows.emplace_back(extract_toast_body(payload, NoticeFormat::kRecorded),
                      filetime_to_unix_ms(sqlite3_column_int64(q, 1)));
  }
  sqlite3_finalize(q);
  sqlite3_close(conn);
  return rows;
}

// Waits until the recorder has written a row with this body, whether or not the list shows it.
bool written(const fs::path& db, std::string_view body) {
  return testing::wait_until([&] {
    for (const auto& row : stored_rows(db))
      if (row.first == body) return true;
    return false;
  });
}

// Five notifications in each millisecond, as a burst of them arrives.
class BurstClock : public Clock {
 public:
  std::uint64_t unix_ms() const override { return 1700000000000 + reads_++ / 5; }
  std::chrono::steady_clock::time_point monotonic() const override { return {}; }

 private:
  mutable std::atomic<std::uint64_t> reads_{0};
};

// A burst while another process holds the database: the notifications wait, and once it is free
// the newest 200 are written, each with the time it arrived, in the order they arrived, and the
// list shows the newest first.
TEST_F(DBusNotices, NotificationsSentWhileTheDatabaseIsHeldKeepTheirArrivalTimesAndOrder) {
  BurstClock clock;
  auto centre = start_centre(clock);
  ASSERT_TRUE(centre);
  ASSERT_NE(send_notification(client_, "Mail", "Before", ""), 0u);
  ASSERT_TRUE(recorded("Before"));
  const fs::path db = dir_.path() / "notices" / "wpndatabase.db";
  auto holder = hold_database(db);
  ASSERT_TRUE(holder);
  constexpr int kSent = 250;
  for (int k = 0; k < kSent; ++k)
    ASSERT_NE(send_notification(client_, "Chat", ("s-" + std::to_string(k)).c_str(), ""), 0u) << k;
  holder.reset();
  ASSERT_TRUE(written(db, "s-249"));

  // The clock's first reading was "Before"'s; s-k arrived at its (k + 2)th.
  const auto arrived = [](int k) { return std::int64_t{1700000000000} + (k + 1) / 5; };
  const auto rows = stored_rows(db);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(NoticeStore::kKeptRows));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int k = kSent - NoticeStore::kKeptRows + static_cast<int>(i);
    EXPECT_EQ(rows[i].first, "s-" + std::to_string(k)) << "row " << i << ": ids follow the arrival order";
    EXPECT_EQ(rows[i].second, arrived(k)) << rows[i].first;
  }
  const auto listed = notices();
  ASSERT_EQ(listed.size(), 20u);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const int k = kSent - 1 - static_cast<int>(i);
    EXPECT_EQ(listed[i].body, "s-" + std::to_string(k)) << "place " << i;
    EXPECT_EQ(listed[i].at, arrived(k)) << listed[i].body;
  }
}

// The time the test says it is; counts its readings.
class SetClock : public Clock {
 public:
  void set(std::uint64_t unix_ms) { now_ = unix_ms; }
  std::uint64_t unix_ms() const override {
    ++reads_;
    return now_;
  }
  std::chrono::steady_clock::time_point monotonic() const override { return {}; }
  std::uint64_t reads() const { return reads_; }

 private:
  std::atomic<std::uint64_t> now_{0};
  mutable std::atomic<std::uint64_t> reads_{0};
};

// A notification server of the test's own on the private bus, which answers a Notify call only
// when the test says so: the test decides what time it is between a call and its answer.
class HeldBackServer {
 public:
  explicit HeldBackServer(GDBusConnection* bus) : bus_(bus), context_(g_main_context_new()) {
    g_main_context_push_thread_default(context_);
    static const char* kXml =
        "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
        "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
        "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
        "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
        "</method></interface></node>";
    info_ = g_dbus_node_info_new_for_xml(kXml, nullptr);
    static const GDBusInterfaceVTable vtable{
        [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*, GDBusMethodInvocation* call,
           gpointer self) { static_cast<HeldBackServer*>(self)->calls_.push_back(call); },
        nullptr,
        nullptr,
        {}};
    registration_ =
        g_dbus_connection_register_object(bus_, kPath, info_->interfaces[0], &vtable, this, nullptr, nullptr);
    g_main_context_pop_thread_default(context_);
    // Owned before anyone calls it.
    GVariant* owned = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kService, 0u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (owned) {
      guint32 reply = 0;
      g_variant_get(owned, "(u)", &reply);
      owner_ = reply == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
      g_variant_unref(owned);
    }
  }
  ~HeldBackServer() {
    g_dbus_connection_unregister_object(bus_, registration_);
    g_dbus_node_info_unref(info_);
    g_main_context_unref(context_);
    g_object_unref(bus_);
  }
  bool serving() const { return registration_ != 0 && owner_; }

  // Answers the oldest call not answered yet with `id`; false when none came.
  bool answer(std::uint32_t id) {
    const bool came = testing::wait_until(
        [&] {
          while (g_main_context_iteration(context_, FALSE)) {
          }
          return !calls_.empty();
        },
        std::chrono::seconds(60), std::chrono::milliseconds(1));
    if (!came) return false;
    g_dbus_method_invocation_return_value(calls_.front(), g_variant_new("(u)", id));
    calls_.pop_front();
    return true;
  }

 private:
  GDBusConnection* bus_;
  GMainContext* context_;
  GDBusNodeInfo* info_ = nullptr;
  guint registration_ = 0;
  bool owner_ = false;
  std::deque<GDBusMethodInvocation*> calls_;
};

// Sends a Notify call without waiting for its answer.
void send_notification_async(GDBusConnection* bus, const std::string& summary) {
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_dbus_connection_call(
      bus, kService, kPath, kService, "Notify",
      g_variant_new("(susssasa{sv}i)", "Chat", 0u, "", summary.c_str(), "", &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, [](GObject*, GAsyncResult*, gpointer) {}, nullptr);
}

// Notifications 100 ms apart while the database is held, each answered by its server 50 ms after
// it was sent: each is stamped when the call is seen, not when the server answers, nor when the
// database lets it be written.
TEST_F(DBusNotices, ANotificationIsStampedWhenItsCallIsSeen) {
  ASSERT_TRUE(session_.stop_notification_server());
  HeldBackServer server(session_.connect());
  ASSERT_TRUE(server.serving());
  SetClock clock;
  auto centre = start_centre(clock);
  ASSERT_TRUE(centre);
  const fs::path db = dir_.path() / "notices" / "wpndatabase.db";
  auto holder = hold_database(db);
  ASSERT_TRUE(holder);
  constexpr int kSent = 30;
  const auto sent_at = [](int k) { return std::int64_t{1700000000000} + 100 * k; };
  for (int k = 0; k < kSent; ++k) {
    clock.set(sent_at(k));
    const std::uint64_t reads = clock.reads();
    send_notification_async(client_, "s-" + std::to_string(k));
    ASSERT_TRUE(testing::wait_until([&] { return clock.reads() > reads; }, std::chrono::seconds(20),
                                    std::chrono::milliseconds(1)))
        << "s-" << k << " was not stamped before its server answered";
    clock.set(sent_at(k) + 50);
    ASSERT_TRUE(server.answer(k + 1)) << k;
  }
  holder.reset();
  ASSERT_TRUE(written(db, "s-29"));

  const auto rows = stored_rows(db);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSent)) << "none is left out";
  for (int k = 0; k < kSent; ++k) {
    EXPECT_EQ(rows[k].first, "s-" + std::to_string(k));
    EXPECT_EQ(rows[k].second, sent_at(k)) << rows[k].first;
  }
  const auto listed = notices();
  ASSERT_EQ(listed.size(), 20u);
  for (std::size_t i = 0; i < listed.size(); ++i)
    EXPECT_EQ(listed[i].body, "s-" + std::to_string(kSent - 1 - static_cast<int>(i))) << "place " << i;
}

// What the notch lists is what the sender wrote: the summary is plain text, the body plain text
// with the protocol's few tags and references.
TEST_F(DBusNotices, TextsAreListedAsTheSenderWroteThem) {
  auto centre = start_centre();
  ASSERT_TRUE(centre);
  struct Case {
    const char* summary;
    const char* body;
    const char* listed;
  };
  const Case cases[] = {
      {"Alice <alice@example.com>", "", "Alice <alice@example.com>"},
      {"New mail <x>", "From Alice <alice@example.com>", "New mail <x> \xE2\x80\x94 From Alice <alice@example.com>"},
      {"1 < 2 > 0", "x > y < z", "1 < 2 > 0 \xE2\x80\x94 x > y < z"},
      {"&amp; literal", "&amp; decoded", "&amp; literal \xE2\x80\x94 & decoded"},
      {"&lt;b&gt; &#65;", "&lt;b&gt;shown&lt;/b&gt; &#65;", "&lt;b&gt; &#65; \xE2\x80\x94 <b>shown</b> A"},
      {"<b>not markup</b>", "<b>bold</b> and <a href=\"https://x.test\">a link</a>",
       "<b>not markup</b> \xE2\x80\x94 bold and a link"},
      {"<![CDATA[x]]> </text>", "<text>y</text> ]]>", "<![CDATA[x]]> </text> \xE2\x80\x94 <text>y</text> ]]>"},
      {"AT&T", "Tom & Jerry; &copy;", "AT&T \xE2\x80\x94 Tom & Jerry; &copy;"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(send_notification(client_, "Mail", c.summary, c.body), 0u);
    EXPECT_TRUE(recorded(c.listed)) << c.summary << " | " << c.body << " listed as " << notices().front().body;
  }
}

}  // namespace
}  // namespace quorvel

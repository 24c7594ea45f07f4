#include <gtest/gtest.h>
#include <gio/gio.h>

#include <chrono>
#include <thread>

#include "notices/dismiss.hpp"
#include "notices/reader.hpp"
#include "platform/linux/notices_dbus.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

class ManualClock : public Clock {
 public:
  std::uint64_t unix_ms() const override { return 1700000000000; }
  std::chrono::steady_clock::time_point monotonic() const override { return {}; }
};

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
    GDBusConnection* bus = connect();
    if (!bus) return false;
    bool owned = false;
    for (int i = 0; i < 500 && !owned; ++i) {
      GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", "org.freedesktop.Notifications"),
                                                G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
      if (r) {
        gboolean b = FALSE;
        g_variant_get(r, "(b)", &b);
        owned = b;
        g_variant_unref(r);
      }
      if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(20));  // waiting for python to start
    }
    g_object_unref(bus);
    return owned;
  }

  GDBusConnection* connect() const {
    return g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }

 private:
  testing::ChildProcess daemon_;  // stopped last: the server below goes first
  std::string address_;
  std::unique_ptr<testing::ChildProcess> server_;
};

std::uint32_t send_notification(GDBusConnection* bus, const char* app, const char* summary, const char* body) {
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  GVariant* r = g_dbus_connection_call_sync(
      bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
      "Notify", g_variant_new("(susssasa{sv}i)", app, 0u, "", summary, body, &actions, &hints, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!r) return 0;
  guint32 id = 0;
  g_variant_get(r, "(u)", &id);
  g_variant_unref(r);
  return id;
}

std::vector<std::string> mock_calls(GDBusConnection* bus) {
  std::vector<std::string> names;
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                            "org.freedesktop.DBus.Mock", "GetCalls", nullptr, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (!r) return names;
  GVariantIter* iter;
  g_variant_get(r, "(a(tsav))", &iter);
  guint64 t;
  const char* name;
  GVariantIter* args;
  while (g_variant_iter_loop(iter, "(t&sav)", &t, &name, &args)) names.push_back(name);
  g_variant_iter_free(iter);
  g_variant_unref(r);
  return names;
}

TEST(DBusNotices, NotifiedToastsAppearAndDismissalClosesThem) {
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 missing";
  PrivateSessionBus session;
  ASSERT_FALSE(session.address().empty()) << "dbus-daemon did not start";
  testing::ScopedEnv bus_env("DBUS_SESSION_BUS_ADDRESS", session.address().c_str());
  ASSERT_TRUE(session.start_notification_server());

  testing::TempDir dir;
  ManualClock clock;
  auto centre = linux_impl::DBusNotificationCentre::create(dir.path() / "notices", clock);
  ASSERT_TRUE(centre) << centre.error();

  GDBusConnection* client = session.connect();
  ASSERT_TRUE(client);
  std::uint32_t id = send_notification(client, "org.example.Mailer", "New mail", "From Ann &amp; <b>Bob</b>");
  ASSERT_NE(id, 0u);

  std::vector<SystemNotice> notices;
  for (int i = 0; i < 250 && notices.empty(); ++i) {  // the write happens on the recorder's thread
    notices = read_windows_notices((*centre)->database_folder(), dir.path() / "work");
    if (notices.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].id, "win-" + std::to_string(id));
  EXPECT_EQ(notices[0].app, "Mailer");
  EXPECT_EQ(notices[0].body, "New mail \xE2\x80\x94 From Ann & Bob");
  EXPECT_EQ(notices[0].at, 1700000000000);

  dismiss_system_notices({notices[0].id}, *centre);
  auto calls = mock_calls(client);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "CloseNotification"), calls.end());
  EXPECT_TRUE(read_windows_notices((*centre)->database_folder(), dir.path() / "work").empty());
  g_object_unref(client);
}

}  // namespace
}  // namespace quorvel

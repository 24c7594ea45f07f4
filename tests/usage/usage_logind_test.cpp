// The lock state from logind, against python-dbusmock's logind on a private bus standing in for
// the system bus.
#include "platform/linux/logind_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/private_bus.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::run_command;
using testing::spawn_process;
using testing::stop_process;
using testing::wait_until;

std::vector<std::string> gdbus(const std::string& path, const std::string& method, std::vector<std::string> args) {
  std::vector<std::string> argv{"gdbus", "call", "--system", "--dest", "org.freedesktop.login1", "--object-path", path,
                                "--method", method};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

TEST(LogindSession, FollowsTheSessionsLockedHint) {
  testing::TempDir dir;
  const std::string address = "unix:path=" + (dir.path() / "system_bus").string();
  testing::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
  testing::ScopedEnv session("XDG_SESSION_ID", "c7");

  linux_impl::LogindSession logind;
  EXPECT_FALSE(logind.locked()) << "no bus yet: not locked";

  testing::PrivateBus daemon(dir.path() / "system_bus");
  ASSERT_TRUE(daemon.started());
  const pid_t mock = spawn_process({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"});
  const bool added = wait_until([&] {
    return run_command(gdbus("/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddSession", {"c7", "seat0", "1000", "user", "true"})) == 0;
  });
  if (added) {
    // The first one waits a minute after its failure. This one gives the mock as long as a
    // loaded machine may need to answer (the program's own limit is half a second).
    linux_impl::LogindSession fresh(std::chrono::seconds(10));
    EXPECT_FALSE(fresh.locked());
    ASSERT_EQ(run_command(gdbus("/org/freedesktop/login1/session/c7", "org.freedesktop.login1.Session.SetLockedHint", {"true"})), 0);
    EXPECT_TRUE(fresh.locked());
    ASSERT_EQ(run_command(gdbus("/org/freedesktop/login1/session/c7", "org.freedesktop.login1.Session.SetLockedHint", {"false"})), 0);
    EXPECT_FALSE(fresh.locked());
    EXPECT_FALSE(logind.locked()) << "still within its pause after the failure";
  }
  stop_process(mock);
  daemon.stop();
  ASSERT_TRUE(added) << "the logind mock did not come up";
}

}  // namespace
}  // namespace quorvel

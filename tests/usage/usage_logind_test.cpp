// The lock state from logind, against python-dbusmock's logind on a private bus standing in for
// the system bus.
#include "platform/linux/logind_session.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

extern char** environ;

namespace quorvel {
namespace {

using namespace std::chrono_literals;

pid_t spawn(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  return pid;
}

int run(std::vector<std::string> argv) {
  const pid_t pid = spawn(std::move(argv));
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

template <class Fn>
bool wait_for(Fn ready) {
  for (auto deadline = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < deadline;) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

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

  const pid_t daemon = spawn({"dbus-daemon", "--session", "--nofork", "--address=" + address});
  ASSERT_GT(daemon, 0);
  ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(dir.path() / "system_bus"); }));
  const pid_t mock = spawn({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"});
  const bool added = wait_for([&] {
    return run(gdbus("/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddSession", {"c7", "seat0", "1000", "user", "true"})) == 0;
  });
  if (added) {
    linux_impl::LogindSession fresh;  // the first one waits a minute after its failure
    EXPECT_FALSE(fresh.locked());
    ASSERT_EQ(run(gdbus("/org/freedesktop/login1/session/c7", "org.freedesktop.login1.Session.SetLockedHint", {"true"})), 0);
    EXPECT_TRUE(fresh.locked());
    ASSERT_EQ(run(gdbus("/org/freedesktop/login1/session/c7", "org.freedesktop.login1.Session.SetLockedHint", {"false"})), 0);
    EXPECT_FALSE(fresh.locked());
    EXPECT_FALSE(logind.locked()) << "still within its pause after the failure";
  }
  stop(mock);
  stop(daemon);
  ASSERT_TRUE(added) << "the logind mock did not come up";
}

}  // namespace
}  // namespace quorvel

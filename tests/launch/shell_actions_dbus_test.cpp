// Lock and suspend through python-dbusmock's logind on a private bus standing in for the system
// bus, and ShowItems through a mocked file manager on a private session bus.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/shell_actions_linux.hpp"
#include "support/private_bus.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::run_capture;
using testing::spawn_process;
using testing::stop_process;
using testing::wait_until;

// Builds, but does not run, the argument list for a `gdbus call` on the bus given by its first
// argument ("--system" or "--session"). `args` is taken by value and appended after the method
// name, so callers move their lists in. Both tests pass the list to run_capture, treat `.first ==
// 0` as success and search `.second` for the printed reply.
std::vector<std::string> gdbus(const char* bus, const std::string& dest, const std::string& path,
                               const std::string& method, std::vector<std::string> args) {
  std::vector<std::string> argv{"gdbus", "call", bus, "--dest", dest, "--object-path", path, "--method", method};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// A private bus daemon at `socket`, gone with the object.
TEST(ShellActionsDbus, LockAndSuspendGoToLogind) {
  testing::TempDir dir;
  const std::string address = "unix:path=" + (dir.path() / "system_bus").string();
  // The system bus address is set before the actions object exists and before any daemon listens
  // there, so the lock_session at the end of this block must answer false instead of pretending to
  // have locked.
  testing::ScopedEnv system_bus("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
  // "c3" must stay equal to the session id given to AddSession below and to the `/session/c3`
  // object path read for Lock calls.
  testing::ScopedEnv session("XDG_SESSION_ID", "c3");
  const auto actions = make_linux_shell_actions();
  EXPECT_FALSE(actions->lock_session()) << "no bus yet";

  testing::PrivateBus bus(dir.path() / "system_bus");
  EXPECT_TRUE(bus.started());
  // The logind template claims its name on the system bus, which the variable above points at the
  // private daemon.
  const pid_t mock = spawn_process({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"});
  const auto login1 = [](const std::string& path, const std::string& method, std::vector<std::string> args = {}) {
    return run_capture(gdbus("--system", "org.freedesktop.login1", path, method, std::move(args)));
  };
  // The mock needs time to come up on the bus, so AddSession is retried until gdbus succeeds. Its
  // first argument is the session id set in XDG_SESSION_ID.
  const bool added = wait_until([&] {
    return login1("/org/freedesktop/login1", "org.freedesktop.DBus.Mock.AddSession", {"c3", "seat0", "1000", "ada", "true"})
               .first == 0;
  });
  // If the mock never came up, the checks are skipped but the mock is still stopped before the
  // final ASSERT fails the test, so no process outlives it.
  if (added) {
    EXPECT_TRUE(actions->lock_session());
    EXPECT_TRUE(actions->suspend());
    const auto locks = login1("/org/freedesktop/login1/session/c3", "org.freedesktop.DBus.Mock.GetMethodCalls", {"Lock"});
    // GetMethodCalls prints each recorded call with its argument array; "@av []" is the empty
    // array of a call made without arguments.
    EXPECT_NE(locks.second.find("@av []"), std::string::npos) << locks.second;  // one call, no arguments
    const auto suspends = login1("/org/freedesktop/login1", "org.freedesktop.DBus.Mock.GetMethodCalls", {"Suspend"});
    // Suspend's single boolean argument must be false.
    EXPECT_NE(suspends.second.find("[<false>]"), std::string::npos) << suspends.second;  // not interactive
  }
  stop_process(mock);
  ASSERT_TRUE(added) << "the logind mock did not come up";
}

// Same shape on the session bus: with the daemon up but no FileManager1 name owned,
// show_item_in_folder must fail. Once the mock defines ShowItems, it must succeed and pass a file
// URI.
TEST(ShellActionsDbus, ShowItemsAsksTheFileManagerWithTheFilesUri) {
  testing::TempDir dir;
  const std::string address = "unix:path=" + (dir.path() / "session_bus").string();
  testing::ScopedEnv session_bus("DBUS_SESSION_BUS_ADDRESS", address.c_str());
  const auto actions = make_linux_shell_actions();

  testing::PrivateBus bus(dir.path() / "session_bus");
  EXPECT_TRUE(bus.started());
  EXPECT_FALSE(actions->show_item_in_folder("/tmp/a b.txt")) << "no file manager on the bus";
  const pid_t mock = spawn_process({"/usr/bin/python3", "-m", "dbusmock", "org.freedesktop.FileManager1",
                            "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1"});
  const auto fm = [](const std::string& method, std::vector<std::string> args = {}) {
    return run_capture(gdbus("--session", "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", method, std::move(args)));
  };
  const bool added = wait_until([&] {
    // AddMethod takes the interface ("" for the mock's own), the method name, the input signature
    // "ass" (string array, string), the output signature and the code run on each call, here none.
    return fm("org.freedesktop.DBus.Mock.AddMethod", {"", "ShowItems", "ass", "", ""}).first == 0;
  });
  if (added) {
    EXPECT_TRUE(actions->show_item_in_folder("/tmp/a b#1.txt"));
    const auto calls = fm("org.freedesktop.DBus.Mock.GetMethodCalls", {"ShowItems"});
    EXPECT_NE(calls.second.find("file:///tmp/a%20b%231.txt"), std::string::npos) << calls.second;
  }
  // Stopping before the ASSERT means a failed start still leaves no mock running.
  stop_process(mock);
  ASSERT_TRUE(added) << "the file manager mock did not come up";
}

}  // namespace
}  // namespace quorvel

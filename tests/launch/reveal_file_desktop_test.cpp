// reveal_file and open_url through the Linux adapters: an opener on PATH that fails or succeeds, and
// a private session bus with and without a file manager. The answer says what happened, not only
// that something was started.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/commands/launch.hpp"
#include "common/files.hpp"
#include "platform/linux/launcher_linux.hpp"
#include "platform/linux/shell_actions_linux.hpp"
#include "support/private_bus.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::run_capture;
using testing::spawn_process;
using testing::stop_process;
using testing::wait_until;

fs::path opener(const testing::TempDir& dir, const char* name, int status) {
  const fs::path path = dir.path() / name;
  EXPECT_TRUE(write_file_atomic(path, "#!/bin/sh\nexit " + std::to_string(status) + "\n"));
  ::chmod(path.c_str(), 0700);
  return path;
}

// Things that exist but are no plain file, and the root folder.
std::vector<std::string> odd_paths(const testing::TempDir& dir) {
  const fs::path fifo = dir.path() / "fifo";
  EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path socket_path = dir.path() / "socket";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
  fs::create_symlink(dir.path() / "loop-b", dir.path() / "loop-a");
  fs::create_symlink(dir.path() / "loop-a", dir.path() / "loop-b");
  const fs::path file = dir.path() / "a b.txt";
  EXPECT_TRUE(write_file_atomic(file, "x"));
  return {"/dev/zero", fifo.string(), socket_path.string(), (dir.path() / "loop-a").string(), "/", file.string()};
}

TEST(RevealFileOnTheDesktop, AnswersWhetherTheFileManagerOrTheOpenerShowedIt) {
  testing::TempDir dir;
  const std::string address = "unix:path=" + (dir.path() / "session_bus").string();
  testing::ScopedEnv session_bus("DBUS_SESSION_BUS_ADDRESS", address.c_str());
  testing::PrivateBus bus(dir.path() / "session_bus");
  ASSERT_TRUE(bus.started());
  const auto paths = odd_paths(dir);

  auto failing_launcher = make_linux_launcher(opener(dir, "failing", 3).c_str());
  auto working_launcher = make_linux_launcher(opener(dir, "working", 0).c_str());
  auto actions = make_linux_shell_actions();
  const LaunchPorts no_handler{failing_launcher.get(), actions.get(), {}};
  const LaunchPorts with_handler{working_launcher.get(), actions.get(), {}};

  // No file manager on the bus, and an opener that fails: nothing was shown.
  for (const auto& path : paths) EXPECT_FALSE(reveal_file(no_handler, path)) << path;
  // An opener that succeeds shows the folder.
  for (const auto& path : paths) EXPECT_TRUE(reveal_file(with_handler, path)) << path;
  // Links whose opener fails are false too, bare schemes included.
  EXPECT_FALSE(open_url(no_handler, "https://example.com"));
  EXPECT_FALSE(open_url(no_handler, ":"));
  EXPECT_FALSE(open_url(no_handler, "a:"));
  EXPECT_TRUE(open_url(with_handler, "a:"));

  const pid_t mock = spawn_process({"/usr/bin/python3", "-m", "dbusmock", "org.freedesktop.FileManager1",
                                    "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1"});
  const auto fm = [](const std::string& method, std::vector<std::string> args = {}) {
    std::vector<std::string> argv{"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                  "--object-path", "/org/freedesktop/FileManager1", "--method", method};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_capture(argv);
  };
  const bool added = wait_until([&] { return fm("org.freedesktop.DBus.Mock.AddMethod", {"", "ShowItems", "ass", "", ""}).first == 0; });
  if (added) {
    // The file manager answers: shown, whatever the opener would have said.
    for (const auto& path : paths) EXPECT_TRUE(reveal_file(no_handler, path)) << path;
    const auto calls = fm("org.freedesktop.DBus.Mock.GetMethodCalls", {"ShowItems"});
    EXPECT_NE(calls.second.find("file:///dev/zero"), std::string::npos) << calls.second;
    EXPECT_NE(calls.second.find("a%20b.txt"), std::string::npos) << calls.second;
  }
  stop_process(mock);
  ASSERT_TRUE(added) << "the file manager mock did not come up";
}

}  // namespace
}  // namespace quorvel

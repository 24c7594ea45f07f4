// The Linux opener never receives a target it could read as an option.
#include "platform/linux/launcher_linux.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

TEST(LinuxLauncher, OptionLikeTargetsAreRefusedBeforeStarting) {
  testing::TempDir dir;
  const auto ran = dir.path() / "ran";
  const auto opener = dir.path() / "opener";
  ASSERT_TRUE(write_file_atomic(opener, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + ran.string() + "\"\n"));
  ::chmod(opener.c_str(), 0700);
  auto launcher = make_linux_launcher(opener.c_str());
  for (const std::string& target : {std::string("--help"), std::string("-x"), std::string(), std::string("/tmp/a") + '\0' + "b"})
    EXPECT_FALSE(launcher->open_with_shell_start(target)) << target;
  ASSERT_TRUE(launcher->open_with_shell_start("/tmp/-x"));
  ASSERT_TRUE(testing::wait_until([&] { return read_file(ran).value_or("").ends_with("\n"); }));
  EXPECT_EQ(read_file(ran).value_or(""), "/tmp/-x\n");
}

std::filesystem::path opener_script(const testing::TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir.path() / name;
  EXPECT_TRUE(write_file_atomic(path, "#!/bin/sh\n" + body + "\n"));
  ::chmod(path.c_str(), 0700);
  return path;
}

// The answer is what the opener reported, its exit status, not only that it started. An opener
// that stays (generic xdg-open waits for the application it started) is still opening: the
// answer comes at the bound, and the opener is reaped whenever it ends.
TEST(LinuxLauncher, AnswersTheOpenersExitStatusWithinTheBound) {
  testing::TempDir dir;
  const auto pid_file = dir.path() / "pid";
  using std::chrono::milliseconds;
  struct Row {
    std::string body;
    bool opened;
    milliseconds bound = milliseconds(60'000);  // far more than a loaded machine needs to run a script
  } rows[] = {
      {"exit 0", true},
      {"exit 3", false},  // xdg-open: no handler, or the handler failed
      {"exit 4", false},
      {"kill -KILL $$", false},
      {"echo $$ > '" + pid_file.string() + ".tmp'; mv '" + pid_file.string() + ".tmp' '" + pid_file.string() +
           "'; exec sleep 600",
       true, milliseconds(300)},
  };
  int n = 0;
  for (const Row& row : rows) {
    const auto opener = opener_script(dir, "opener" + std::to_string(n++), row.body);
    auto launcher = make_linux_launcher(opener.c_str(), row.bound);
    EXPECT_EQ(launcher->open_with_shell_start("https://example.com/"), row.opened) << row.body;
  }
  ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(pid_file); }));
  const pid_t pid = std::stoi(read_file(pid_file).value_or("0"));
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // Reaped: not even a zombie is left.
  EXPECT_TRUE(testing::wait_until([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }));
}

}  // namespace
}  // namespace quorvel

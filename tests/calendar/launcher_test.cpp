/*
 * Checks that the launcher built around a given opener program starts it with the target as one
 * unchanged argument and no shell in between. Also checks that a missing opener counts as a failed
 * start.
 */
#include "platform/linux/launcher_linux.hpp"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

TEST(LinuxLauncher, PassesTheTargetWholeWithoutAShell) {
  testing::TempDir dir;
  const auto out = dir.path() / "args";
  const auto script = dir.path() / "opener";
  // The script writes the argument count and then each argument, each followed by |, to a
  // temporary file and renames it. The output file therefore appears only once it is complete.
  ASSERT_TRUE(write_file_atomic(script, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"" + out.string() + ".tmp\"\nmv \"" +
                                            out.string() + ".tmp\" \"" + out.string() + "\"\n"));
  ::chmod(script.c_str(), 0700);
  const std::string target = "https://zoom.us/j/1?a=1&b=$(touch pwned);echo `id` | cat > x \"q\" 'z'";
  auto launcher = make_linux_launcher(script.c_str());
  ASSERT_TRUE(launcher->open_with_shell_start(target));
  // The opener runs on its own; wait for what it wrote.
  testing::wait_until([&] { return std::filesystem::exists(out); });
  EXPECT_EQ(read_file(out).value_or("<none>"), "1|" + target + "|");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(LinuxLauncher, MissingOpenerIsAFailedStart) {
  EXPECT_FALSE(make_linux_launcher("/nonexistent/quorvel-opener")->open_with_shell_start("https://zoom.us/j/1"));
}

}  // namespace
}  // namespace quorvel

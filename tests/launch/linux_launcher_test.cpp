// The Linux opener never receives a target it could read as an option.
#include "platform/linux/launcher_linux.hpp"

#include <sys/stat.h>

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

}  // namespace
}  // namespace quorvel

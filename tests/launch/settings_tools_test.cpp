// Settings links through the real program starter, with stand-in settings tools on the search path:
// the tool the desktop has is started with its page as its own argument, and with none installed
// nothing is started and the answer is false.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/commands/launch.hpp"
#include "common/files.hpp"
#include "platform/linux/shell_actions_linux.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

TEST(SettingsTools, TheInstalledToolOfThisDesktopIsStartedByArgumentVector) {
  struct Row {
    std::vector<std::string> tools;  // stand-ins on the search path
    std::vector<std::string> desktops;
    bool opened;
    std::string ran;  // what the started stand-in was given
  } rows[] = {
      {{"gnome-control-center", "blueman-manager"}, {"GNOME"}, true, "gnome-control-center [bluetooth]"},
      {{"gnome-control-center", "blueman-manager"}, {}, true, "blueman-manager []"},
      {{"systemsettings"}, {"KDE"}, true, "systemsettings [kcm_bluetooth]"},
      {{"gnome-control-center"}, {"XFCE"}, false, ""},
      {{}, {"GNOME"}, false, ""},
  };
  for (const Row& row : rows) {
    testing::TempDir dir;
    const auto bin = dir.path() / "bin";
    std::filesystem::create_directory(bin);
    const auto log = dir.path() / "ran";
    for (const std::string& tool : row.tools) {
      const auto path = bin / tool;
      // Written whole under another name, then renamed: the test never reads half a line.
      ASSERT_TRUE(write_file_atomic(path, "#!/bin/sh\nprintf '%s [%s]\\n' \"${0##*/}\" \"$*\" > '" + log.string() +
                                              ".tmp'\n/bin/mv '" + log.string() + ".tmp' '" + log.string() + "'\n"));
      ::chmod(path.c_str(), 0700);
    }
    testing::ScopedEnv path("PATH", bin.c_str());
    auto actions = make_linux_shell_actions();
    LaunchPorts ports;
    ports.actions = actions.get();
    ports.desktops = row.desktops;
    EXPECT_EQ(open_url(ports, "ms-settings:bluetooth"), row.opened) << ::testing::PrintToString(row.tools);
    if (row.opened) {
      ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(log); }));
      EXPECT_EQ(read_file(log).value_or(""), row.ran + "\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(log));
    }
  }
}

}  // namespace
}  // namespace quorvel

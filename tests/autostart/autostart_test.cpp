// The autostart entry: its bytes, the Exec quoting, atomic writing and removal.
#include "autostart/autostart.hpp"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "common/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

TEST(Autostart, EntryBytes) {
  EXPECT_EQ(autostart_entry("/opt/Quorvel/quorvel"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quorvel\n"
            "Exec=\"/opt/Quorvel/quorvel\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(Autostart, ExecArgumentQuotingTable) {
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/home/a b/My Apps/quorvel", R"("/home/a b/My Apps/quorvel")"},
      {"/x/$HOME/q", R"("/x/\\$HOME/q")"},
      {"/x/`id`/q", R"("/x/\\`id\\`/q")"},
      {"/x/\"q\"", R"("/x/\\"q\\"")"},
      {"/x/back\\slash", R"("/x/back\\\\slash")"},
      {"/x/100%/%f", R"("/x/100%%/%%f")"},
      {"/x/new\nline", R"("/x/new\nline")"},
      {"/x/semi;colon&amp", R"("/x/semi;colon&amp")"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.path), c.exec) << c.path;
}

TEST(Autostart, EnablingWritesAndDisablingRemoves) {
  testing::TempDir dir;
  const auto folder = dir.path() / "config" / "autostart";
  const auto entry = folder / "Quorvel.desktop";

  EXPECT_FALSE(set_autostart(folder, false, "")) << "nothing to remove";
  ASSERT_TRUE(set_autostart(folder, true, "/old/quorvel"));
  ASSERT_TRUE(set_autostart(folder, true, "/usr/bin/quorvel")) << "enabling twice succeeds";
  EXPECT_EQ(read_file(entry).value_or(""), autostart_entry("/usr/bin/quorvel"));
  struct stat st {};
  ASSERT_EQ(::stat(entry.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_TRUE(set_autostart(folder, false, ""));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(set_autostart(folder, false, ""));
  EXPECT_FALSE(set_autostart(folder, true, "")) << "no executable path";
  EXPECT_FALSE(std::filesystem::exists(entry));
}

// The entry must start a program that is there: one upgraded while it runs is started from its
// path, and a program that is gone gives no entry.
TEST(Autostart, TheExecutableFromTheRunningProgramsLink) {
  testing::TempDir dir;
  const std::string installed = (dir.path() / "quorvel").string();
  ASSERT_TRUE(write_file_atomic(installed, "#!/bin/sh\n"));
  ::chmod(installed.c_str(), 0700);
  const std::string gone = (dir.path() / "removed").string();
  const std::string not_runnable = (dir.path() / "data").string();
  ASSERT_TRUE(write_file_atomic(not_runnable, "x"));
  ::chmod(not_runnable.c_str(), 0600);
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {installed, installed},
      {installed + " (deleted)", installed},  // replaced by an upgrade: the new program
      {gone + " (deleted)", std::nullopt},     // uninstalled
      {gone, std::nullopt},
      {not_runnable, std::nullopt},
      {dir.path().string(), std::nullopt},  // a folder
      {"quorvel", std::nullopt},            // not a path
      {"", std::nullopt},
  };
  for (const auto& [link, want] : cases) EXPECT_EQ(autostart_executable(link), want) << link;
}

// What a desktop session does with the entry: GLib loads it and starts it. Each executable here is
// a script that leaves a mark beside itself, so the test sees which program was really started.
TEST(Autostart, GlibLoadsAndStartsTheEntryForUnusualInstallPaths) {
  testing::TempDir dir;
  // GLib would announce the launch on the session bus and may start one for that: none here.
  testing::ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  for (const char* folder : {"plain", "with space", "100% sure", "%f %u %%", "a=b%c", "quote\" $HOME `x` \\"}) {
    SCOPED_TRACE(folder);
    const auto bin = dir.path() / folder;
    std::filesystem::create_directories(bin);
    const auto executable = bin / "quorvel";
    const auto mark = dir.path() / "started";
    std::filesystem::remove(mark);
    // The mark is written aside and renamed into place, so once it exists it is whole.
    ASSERT_TRUE(write_file_atomic(executable, "#!/bin/sh\nprintf '%s' \"$0\" > '" + mark.string() + ".part' && mv '" +
                                                  mark.string() + ".part' '" + mark.string() + "'\n"));
    ::chmod(executable.c_str(), 0700);
    const auto autostart = dir.path() / "autostart";
    ASSERT_TRUE(set_autostart(autostart, true, executable.string()));

    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename((autostart / "Quorvel.desktop").c_str());
    ASSERT_NE(info, nullptr) << "GLib refused the entry:\n" << read_file(autostart / "Quorvel.desktop").value_or("");
    GError* error = nullptr;
    EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << (error ? error->message : "");
    if (error) g_error_free(error);
    g_object_unref(info);
    ASSERT_TRUE(testing::wait_until([&] { return std::filesystem::exists(mark); }));
    EXPECT_EQ(read_file(mark).value_or(""), executable.string());
  }
}

TEST(Autostart, FolderFromTheEnvironment) {
  {
    testing::ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(autostart_dir(), std::filesystem::path("/cfg/autostart"));
  }
  testing::ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  testing::ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(autostart_dir(), std::filesystem::path("/home/u/.config/autostart"));
}

}  // namespace
}  // namespace quorvel

/*
 * Checks how a foreground process becomes a sample holding an executable name, a display name and
 * a category. The first test runs classify_foreground_process over a table of paths and
 * descriptions. The second runs take_foreground_sample and observe_desktop over a fake desktop and
 * a fake process table. That desktop test moves one shared FakeDesktop through a series of front
 * windows, a lock and idle values, so each expectation depends on the fields set by the steps
 * above it. One ForegroundMemory is created and passed to every observe_desktop call in that test.
 */
#include "usage/usage_sampler.hpp"

#include <gtest/gtest.h>

#include "usage/usage_fakes.hpp"

namespace quorvel {
namespace {

// One classifier input and its expected output; an empty path stands for an executable that cannot
// be read, and as the pid 77 row shows, the process id then names it and the description is
// ignored.
struct Case {
  std::uint32_t pid;
  const char* path;
  std::optional<std::string> description;
  const char* exe_name;
  const char* display_name;
  const char* category;
};

// Each row is checked on its own, with its path in the failure message. In Tool.exe.EXE only the
// last .exe suffix is removed, matched without regard to case, so it displays as Tool.exe. In
// /bin/.exe nothing is left, so it displays as Unknown. Under SteamApps, Chrome stays Browser
// because its own rule comes first, while Blender there, with no such rule, is Gaming.
TEST(Classify, NamesAndCategories) {
  const Case cases[] = {
      {1, "/usr/share/code/code", std::nullopt, "code", "Visual Studio Code", "Development"},
      {1, "C:\\Program Files\\Microsoft VS Code\\Code.exe", "Visual Studio Code", "Code.exe", "Visual Studio Code", "Development"},
      // Cursor: by its folder (either slash, any case) or by a name that contains it.
      {1, "/opt/Cursor/resources/app/bin/helper", std::nullopt, "Cursor.exe", "Cursor", "Development"},
      {1, "C:\\Users\\u\\AppData\\Local\\Programs\\CURSOR\\Helper.exe", "Helper", "Cursor.exe", "Cursor", "Development"},
      {1, "/usr/bin/cursor-agent", std::nullopt, "Cursor.exe", "Cursor", "Development"},
      {1, "/opt/cursors/app", std::nullopt, "app", "app", "Other"},
      // Steam: games below steamapps are Gaming unless an earlier row claims them.
      {1, "/home/u/.steam/steam/steamapps/common/Hades/Hades.exe", std::nullopt, "Hades.exe", "Hades", "Gaming"},
      {1, "/home/u/.steam/steam/SteamApps/common/Chrome/chrome", std::nullopt, "chrome", "Google Chrome", "Browser"},
      {1, "/home/u/.steam/steam/steamapps/common/Blender/blender", std::nullopt, "blender", "blender", "Gaming"},
      {1, "/usr/games/steam", std::nullopt, "steam", "steam", "Entertainment"},
      {1, "/home/u/steamapps/steam", std::nullopt, "steam", "steam", "Gaming"},
      {1, "/usr/bin/spotify", std::nullopt, "spotify", "Spotify", "Entertainment"},
      {1, "/usr/bin/blender", std::nullopt, "blender", "blender", "Design"},
      {1, "C:\\Windows\\explorer.exe", std::nullopt, "explorer.exe", "File Explorer", "System"},
      {1, "/usr/bin/thunderbird", "Thunderbird Mail", "thunderbird", "Thunderbird Mail", "Communication"},
      // The application's own name wins unless it is generic or blank.
      {1, "/usr/bin/gimp-2.10", "  GNU Image Manipulation Program ", "gimp-2.10", "GNU Image Manipulation Program", "Other"},
      {1, "C:\\Tools\\Tool.exe", "Application", "Tool.exe", "Tool", "Other"},
      {1, "C:\\Tools\\Tool.exe", "  Windows APPLICATION ", "Tool.exe", "Tool", "Other"},
      {1, "C:\\Tools\\Tool.EXE", "   ", "Tool.EXE", "Tool", "Other"},
      {1, "C:\\Tools\\Tool.exe.EXE", "n/a", "Tool.exe.EXE", "Tool.exe", "Other"},
      {1, "/bin/.exe", std::nullopt, ".exe", "Unknown", "Other"},
      // No path: the process id stands in, and a description is not looked at.
      {77, "", "Some App", "pid-77", "pid-77", "Other"},
  };
  for (const auto& c : cases) {
    const ForegroundSample s = classify_foreground_process(c.pid, c.path, c.description);
    EXPECT_EQ(s.exe_name, c.exe_name) << c.path;
    EXPECT_EQ(s.display_name, c.display_name) << c.path;
    EXPECT_EQ(s.category, c.category) << c.path;
  }
}

TEST(TakeSample, FollowsTheWindowInFront) {
  testing::FakeDesktop desktop;
  testing::FakeProcesses processes;
  processes.paths[100] = "/usr/lib/firefox-esr/firefox-esr";
  processes.names["/usr/lib/firefox-esr/firefox-esr"] = "Firefox ESR";

  // With no front window there is no sample, and observe_desktop does not treat an empty desktop
  // as an unknown window, which the tracker handles as keeping the open session.
  EXPECT_FALSE(take_foreground_sample(desktop, processes)) << "bare desktop";
  ForegroundMemory memory;
  EXPECT_FALSE(observe_desktop(desktop, processes, memory).unknown_window_in_front);

  // A window whose process is unknown is named by its class; without one it is nobody's.
  desktop.front = ForegroundWindow{0, "Xmessage"};
  auto by_class = take_foreground_sample(desktop, processes);
  ASSERT_TRUE(by_class);
  EXPECT_EQ(by_class->exe_name, "Xmessage");
  EXPECT_EQ(normalize_app_id(by_class->exe_name), "xmessage");
  EXPECT_EQ(by_class->display_name, "Xmessage");
  // A class name with slashes keeps its dots, but each slash becomes an underscore in the exe
  // name.
  desktop.front = ForegroundWindow{0, "../Wine/notepad.exe"};
  EXPECT_EQ(take_foreground_sample(desktop, processes)->exe_name, ".._Wine_notepad.exe");
  // A blank class gives no sample, yet observe_desktop still flags an unknown window in front,
  // which the tracker uses to end the open session without crediting anyone.
  desktop.front = ForegroundWindow{0, " "};
  EXPECT_FALSE(take_foreground_sample(desktop, processes));
  const TrackerObservation seen = observe_desktop(desktop, processes, memory);
  EXPECT_FALSE(seen.sample);
  EXPECT_TRUE(seen.unknown_window_in_front);

  desktop.front = ForegroundWindow{100, "firefox-esr"};
  auto sample = take_foreground_sample(desktop, processes);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->exe_name, "firefox-esr");
  EXPECT_EQ(sample->display_name, "Firefox ESR");

  // Pid 101 has no entry in processes.paths, so the sample falls back to the pid-N name, as an
  // empty path does.
  desktop.front = ForegroundWindow{101, ""};  // another user's process: its executable is unreadable
  sample = take_foreground_sample(desktop, processes);
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->exe_name, "pid-101");

  // The program's own process is sampled like any other; its normalized id quorvel is the one the
  // tracker treats as the notch and never credits.
  desktop.front = ForegroundWindow{processes.self, "Quorvel"};
  sample = take_foreground_sample(desktop, processes);
  ASSERT_TRUE(sample);
  EXPECT_EQ(normalize_app_id(sample->exe_name), "quorvel");

  // With the desktop locked, the sample no longer follows the front window: it names a process
  // that is_lock_screen_process accepts.
  desktop.locked = true;
  sample = take_foreground_sample(desktop, processes);
  ASSERT_TRUE(sample);
  EXPECT_TRUE(is_lock_screen_process(normalize_app_id(sample->exe_name)));
}

TEST(TakeSample, ReportsIdleSeconds) {
  testing::FakeDesktop desktop;
  testing::FakeProcesses processes;
  ForegroundMemory memory;
  desktop.idle = 901;
  EXPECT_EQ(observe_desktop(desktop, processes, memory).idle_secs, 901);
  // Idle time arrives unsigned; a value beyond the signed range is clamped to INT64_MAX instead of
  // wrapping to a negative number.
  desktop.idle = UINT64_MAX;
  EXPECT_EQ(observe_desktop(desktop, processes, memory).idle_secs, INT64_MAX);
}

}  // namespace
}  // namespace quorvel

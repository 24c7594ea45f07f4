/*
 * Tests setup_app, which takes a shell, the Ports, the media channel's receiver and the Shared
 * state and returns a SetupResult. FakeSetupShell hands out a FakeNotchWindow that records each
 * window call as a string, offers or withholds a default icon, and keeps a copy of the tray spec
 * it receives. Harness wires these together with a temporary APPDATA folder. The tests check the
 * exact order of window calls, the placement stored in Shared, the tray items, the start of the
 * sound watch, sizing at scale 2, and the distinct failure line for a missing window, a missing
 * icon and a refused tray.
 */
#include "app/setup.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_audio.hpp"
#include "fakes/fake_notch_window.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

using testing::FakeNotchWindow;

// Keeps only each item's id and text, the tooltip and the icon width, copied out of the TraySpec
// so they can be checked after create_tray returns.
struct RecordedTray {
  std::vector<std::pair<std::string, std::string>> items;
  std::string tooltip;
  int icon_width = 0;
};

class FakeSetupShell final : public SetupShell {
 public:
  std::shared_ptr<FakeNotchWindow> window = std::make_shared<FakeNotchWindow>();
  bool has_icon = true;
  // Left default, it lets setup succeed; a fail() here makes setup stop with the tray's message.
  Status tray_result{};
  std::optional<RecordedTray> tray;

  std::shared_ptr<NotchWindow> notch_window() override { return window; }
  // With has_icon false this returns null, which the failure cases expect to read as "bundled
  // icon".
  const IconPixels* default_icon() override { return has_icon ? &icon_ : nullptr; }
  Status create_tray(const TraySpec& spec) override {
    RecordedTray r;
    for (const TrayItem& item : spec.items) r.items.emplace_back(item.id, item.text);
    r.tooltip = spec.tooltip;
    r.icon_width = spec.icon.width;
    tray = r;
    return tray_result;
  }

 private:
  std::uint8_t pixel_[4] = {1, 2, 3, 4};
  // pixel_ is declared first, so the four bytes exist before icon_ points at them for its 1 by 1
  // image.
  IconPixels icon_{1, 1, pixel_};
};

struct Harness {
  // The setup step opens the usage database and starts the background threads: keep their files
  // out of the real data folder.
  quorvel::testing::TempDir data;
  // Declared after `data`, so the temporary folder exists when APPDATA is pointed at its path.
  quorvel::testing::ScopedEnv appdata{"APPDATA", data.path().c_str()};
  FakeSetupShell shell;
  Ports ports;
  std::shared_ptr<Shared> shared;
  // Held in an optional because run() moves the receiver out, which means each Harness can run
  // setup only once.
  std::optional<MediaChannel::Receiver> receiver;

  Harness() {
    auto [sender, r] = MediaChannel::make();
    shared = std::make_shared<Shared>(std::move(sender), std::chrono::steady_clock::now());
    receiver.emplace(std::move(r));
  }
  SetupResult run() { return setup_app(shell, ports, std::move(*receiver), shared); }
};

TEST(SetupStep, PreparesPlacesAndShowsTheWindowThenBuildsTheTray) {
  Harness h;
  // The starting 200x100 frame is replaced by the first set_frame to 860x680.
  h.shell.window->current = {0, 0, 200, 100};
  ASSERT_TRUE(h.run());

  EXPECT_EQ(h.shell.window->calls, (std::vector<std::string>{
                                       "set_frame 0,0 860x680",
                                       "click_through on",
                                       "reassert_topmost",
                                       // The first placement tick moves, shows and raises.
                                       "set_frame 530,0 860x680",
                                       "show",
                                       "reassert_topmost",
                                       "show",
                                       "always_on_top on",
                                       "reassert_topmost",
                                   }));
  Placement stored = h.shared->placement.get();
  EXPECT_EQ(stored.x, 530);
  EXPECT_EQ(stored.y, 0);
  EXPECT_EQ(stored.dock, Dock::Top);
  EXPECT_EQ(stored.align, Align::TopCenter);

  ASSERT_TRUE(h.shell.tray);
  EXPECT_EQ(h.shell.tray->items, (std::vector<std::pair<std::string, std::string>>{
                                     {"toggle", "Show / hide notch"},
                                     {"settings", "Settings"},
                                     {"quit", "Quit Quorvel"},
                                 }));
  EXPECT_EQ(h.shell.tray->tooltip, "Quorvel");
  EXPECT_EQ(h.shell.tray->icon_width, 1);
}

// The sound watch starts with the other background work, so its first listing is in before the
// page's first mute poll.
TEST(SetupStep, StartsWatchingTheSoundDevices) {
  Harness h;
  auto audio = std::make_shared<quorvel::testing::FakeAudio>();
  h.ports.audio = audio;
  ASSERT_TRUE(h.run());
  EXPECT_EQ(audio->watch_starts, 1);
}

TEST(SetupStep, SizesTheWindowInLogicalPixels) {
  Harness h;
  h.shell.window->scale = 2.0;
  ASSERT_TRUE(h.run());
  // At scale 2 the 860x680 frame becomes 1720x1360, and that scale is stored in the placement.
  EXPECT_EQ(h.shell.window->calls.front(), "set_frame 0,0 1720x1360");
  EXPECT_EQ(h.shell.window->current.width, 1720);
  EXPECT_EQ(h.shared->placement.get().scale, 2.0);
}

TEST(SetupStep, FailuresStopStartUpWithTheirOwnLine) {
  struct Case {
    const char* name;
    bool window;
    bool icon;
    Status tray;
    std::string line;
  };
  const Case cases[] = {
      {"no window", false, true, {}, "notch window"},
      {"no icon", true, false, {}, "bundled icon"},
      {"tray refused", true, true, fail("no menu"), "Failed to setup app: no menu"},
  };
  for (const Case& c : cases) {
    // A fresh Harness for each case, since run() uses up the receiver.
    Harness h;
    if (!c.window) h.shell.window = nullptr;
    h.shell.has_icon = c.icon;
    h.shell.tray_result = c.tray;
    SetupResult result = h.run();
    ASSERT_FALSE(result) << c.name;
    // Only the tray failure is given the "Failed to setup app:" prefix; the other two fail with
    // short names.
    EXPECT_EQ(startup_failure_text(result.error()), c.line) << c.name;
  }
}

TEST(SetupStep, WithoutWindowNothingElseHappens) {
  Harness h;
  h.shell.window = nullptr;
  ASSERT_FALSE(h.run());
  EXPECT_FALSE(h.shell.tray);
  // Placement is still at its default x, so setup stopped before the first placement tick.
  EXPECT_EQ(h.shared->placement.get().x, Placement{}.x);
}

}  // namespace
}  // namespace quorvel

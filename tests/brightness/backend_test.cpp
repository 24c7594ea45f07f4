// Which path serves which display, how readings and sets are answered, over fake backlights and
// a fake gamma port.
#include "brightness/backend.hpp"

#include <gtest/gtest.h>

#include "fakes/fake_brightness.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

using testing::FakeBacklight;
using testing::FakeDdc;
using testing::FakeGamma;
using Strings = std::vector<std::string>;

// Each test gets fresh fakes. The saved ramps and the last accepted percent belong to the fixture
// and reach the backend by pointer, and the dimming marker lives in a temporary folder.
struct BackendFixture : ::testing::Test {
  testing::TempDir data;
  std::shared_ptr<FakeBacklight> backlight = std::make_shared<FakeBacklight>();
  std::shared_ptr<FakeGamma> gamma = std::make_shared<FakeGamma>();
  std::shared_ptr<FakeDdc> ddc = std::make_shared<FakeDdc>();
  SavedGammaRamps saved;
  LastGammaPercent last;

  // The order is backlight, gamma, DDC, saved ramps, last percent, marker path; NoPathAtAll passes
  // the same order with null ports.
  BrightnessPaths paths() {
    BrightnessPaths p{backlight, gamma, ddc, &saved, &last, data.path() / "dimmed"};
    return p;
  }
};

// A percent is current over maximum times 100, with halves rounded away from zero: 1 of 8 is 12.5,
// so 13. A maximum of 0 gives no percent. The reverse clamps above 100, so 150 % of 937 is 937.
TEST(BacklightPercent, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(backlight_percent({1, 8}), 13u);  // 12.5
  EXPECT_EQ(backlight_percent({937, 937}), 100u);
  EXPECT_EQ(backlight_percent({5, 0}), std::nullopt);
  EXPECT_EQ(backlight_level_for(50, 937), 469u);  // 468.5
  EXPECT_EQ(backlight_level_for(150, 937), 937u);
  EXPECT_EQ(backlight_level_for(0, 937), 0u);
}

// The backlight reads 300 of 1200, which is 25 %. eDP-1, flagged true, is left to it, so only
// HDMI-1 is dimmed. Setting 40 writes 480 (40 % of 1200), one ramp for HDMI-1, and records 40 as
// the last accepted percent.
TEST_F(BackendFixture, ABacklightServesThePanelAndOtherDisplaysAreDimmed) {
  backlight->add("intel_backlight", {300, 1200});
  gamma->displays = {{"eDP-1", true}, {"HDMI-1", false}};
  auto backend = open_brightness_backend(paths());
  EXPECT_EQ(backend->devices, (std::vector<BrightnessDevice>{{BrightnessDevice::Kind::Backlight, "intel_backlight"}}));
  EXPECT_EQ(backend->gamma_targets, Strings{"HDMI-1"});
  EXPECT_EQ(backend->get_brightness_percent(), 25u) << "the backlight answers first";

  EXPECT_TRUE(backend->set_brightness_percent(40));
  EXPECT_EQ(backlight->writes(), Strings{"intel_backlight=480"});
  ASSERT_EQ(gamma->writes().size(), 1u);
  EXPECT_EQ(gamma->writes()[0].first, "HDMI-1");
  EXPECT_EQ(last.value.load(), 40u);
}

// A backlight that cannot be read is not offered as a device, so eDP-1 falls back to dimming
// beside HDMI-1.
TEST_F(BackendFixture, WithoutAWorkingBacklightThePanelIsDimmedToo) {
  backlight->add("acpi_video0", {0, 100, /*readable=*/false});
  gamma->displays = {{"eDP-1", true}, {"HDMI-1", false}};
  auto backend = open_brightness_backend(paths());
  EXPECT_TRUE(backend->devices.empty());
  EXPECT_EQ(backend->gamma_targets, (Strings{"eDP-1", "HDMI-1"}));
}

// With dimming alone, the reading is the last accepted percent, which is 100 before any set. A
// refuse_below of 2.0 turns down every ramp, so the set fails and the reading stays 40.
TEST_F(BackendFixture, DimmingAloneReportsTheLastAcceptedPercent) {
  gamma->displays = {{"HDMI-1", false}};
  auto backend = open_brightness_backend(paths());
  EXPECT_EQ(backend->get_brightness_percent(), 100u) << "before any set";
  EXPECT_TRUE(backend->set_brightness_percent(40));
  EXPECT_EQ(backend->get_brightness_percent(), 40u);

  gamma->refuse_below = 2.0;
  EXPECT_FALSE(backend->set_brightness_percent(10)) << "no path took it";
  EXPECT_EQ(backend->get_brightness_percent(), 40u);
}

// Device a refuses writes and b takes them. The set succeeds because one path took it, both writes
// are attempted, and the reading comes from a, the first device, at 10 of 100.
TEST_F(BackendFixture, ASetCountsWhenAnyPathTakesIt) {
  backlight->add("a", {10, 100, true, /*writable=*/false});
  backlight->add("b", {10, 100});
  auto backend = open_brightness_backend(paths());
  EXPECT_TRUE(backend->reaches_a_display()) << "devices without any dimmed display";
  EXPECT_TRUE(backend->set_brightness_percent(70));
  EXPECT_EQ(backlight->writes(), (Strings{"a=70", "b=70"})) << "every device is tried";
  EXPECT_EQ(backend->get_brightness_percent(), 10u) << "the first device answers the reading";
}

// Two external monitors, one answering DDC/CI: it is set over DDC/CI and not dimmed as well (its
// display is found by EDID); the other is dimmed.
TEST_F(BackendFixture, AMonitorAnsweringDdcIsSetThroughItAndTheOtherIsDimmed) {
  // Monitors are tied to displays by EDID bytes. i2c-4 shares HDMI-1's bytes and answers, so
  // HDMI-1 is not dimmed. i2c-7 cannot be read, so DP-1, which carries its bytes, is dimmed.
  const std::vector<std::uint8_t> dell(128, 0x11), other(128, 0x22);
  ddc->add("i2c-4", {25, 50}, dell);
  ddc->add("i2c-7", {0, 100, /*readable=*/false}, other);
  gamma->displays = {{"DP-1", false, other}, {"HDMI-1", false, dell}};
  auto backend = open_brightness_backend(paths());
  EXPECT_EQ(backend->devices, (std::vector<BrightnessDevice>{{BrightnessDevice::Kind::Ddc, "i2c-4"}}));
  EXPECT_EQ(backend->gamma_targets, Strings{"DP-1"}) << "a monitor that does not answer is dimmed instead";
  // i2c-4 reads 25 of a maximum of 50, which is 50 %.
  EXPECT_EQ(backend->get_brightness_percent(), 50u);

  EXPECT_TRUE(backend->set_brightness_percent(50));
  EXPECT_EQ(ddc->levels.writes(), Strings{"i2c-4=25"}) << "50 % of a 0..50 range";
  gamma->refuse_below = 2.0;
  // With every ramp refused, the set still succeeds because DDC/CI took it, raising i2c-4 to its
  // maximum of 50.
  EXPECT_TRUE(backend->set_brightness_percent(100)) << "the monitor alone took it";
  EXPECT_EQ(ddc->levels.level("i2c-4"), 50u);
}

// A display whose ramp takes no effect (Xvfb) is not adjustable: it must not read as 100 %.
TEST_F(BackendFixture, ADisplayWhoseRampDoesNothingIsNotAdjustable) {
  // dimmable false keeps the display out of gamma_targets, so nothing reaches a display: no
  // reading, a failed set, and not one gamma attempt.
  ActiveDisplay inert{"screen", false};
  inert.dimmable = false;
  gamma->displays = {inert};
  auto backend = open_brightness_backend(paths());
  EXPECT_TRUE(backend->gamma_targets.empty());
  EXPECT_FALSE(backend->reaches_a_display());
  EXPECT_EQ(backend->get_brightness_percent(), std::nullopt);
  EXPECT_FALSE(backend->set_brightness_percent(40));
  EXPECT_EQ(gamma->attempts, 0);

  gamma->displays.push_back({"HDMI-1", false});
  auto dimming = open_brightness_backend(paths());
  EXPECT_EQ(dimming->gamma_targets, Strings{"HDMI-1"});
  EXPECT_TRUE(dimming->reaches_a_display());
}

// With all three ports null, the backend still opens but serves nothing.
TEST_F(BackendFixture, NoPathAtAll) {
  auto backend = open_brightness_backend({nullptr, nullptr, nullptr, &saved, &last, data.path() / "dimmed"});
  EXPECT_FALSE(backend->reaches_a_display());
  EXPECT_EQ(backend->get_brightness_percent(), std::nullopt);
  EXPECT_FALSE(backend->set_brightness_percent(50));
}

}  // namespace
}  // namespace quorvel

// Gamma dimming and its restore over a fake display port, with the marker file in a temporary
// data folder.
#include "brightness/gamma.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "common/files.hpp"
#include "fakes/fake_brightness.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

using testing::FakeGamma;

// A ramp that is not the identity, so "put back" and "reset" can be told apart.
GammaRamp warm_ramp() {
  // Halving blue makes this saved ramp differ from the identity.
  GammaRamp ramp = identity_gamma_ramp();
  for (auto& v : ramp.blue) v = static_cast<std::uint16_t>(v / 2);
  return ramp;
}

// HDMI-1 starts with the warm ramp and DP-2 with the identity, so each display's restore can be
// told apart.
struct GammaFixture : ::testing::Test {
  testing::TempDir data;
  FakeGamma gamma;
  SavedGammaRamps saved;
  std::filesystem::path marker = data.path() / "Quorvel" / "dimmed";
  GammaDimmer dimmer{gamma, saved, marker};

  GammaFixture() {
    gamma.displays = {{"HDMI-1", false}, {"DP-2", false}};
    gamma.ramps = {{"HDMI-1", warm_ramp()}, {"DP-2", identity_gamma_ramp()}};
  }
};

// Entry i of the identity is i times 257, mapping 0..255 onto 0..65535.
TEST(GammaRamps, IdentityAndScaling) {
  const GammaRamp identity = identity_gamma_ramp();
  ASSERT_EQ(identity.red.size(), 256u);
  EXPECT_EQ(identity.red[0], 0);
  EXPECT_EQ(identity.red[1], 257);
  EXPECT_EQ(identity.blue[255], 65535);

  // The expected factors fit 0.3 plus 0.7 times percent over 100, capped at 1.0: 50 gives 0.65, 99
  // gives 0.993, and 250 gives 1.0.
  const struct {
    std::uint32_t percent;
    double factor;
  } factors[] = {{0, 0.3}, {50, 0.65}, {99, 0.993}, {100, 1.0}, {250, 1.0}};
  for (const auto& f : factors) EXPECT_NEAR(dimming_factor(f.percent), f.factor, 1e-9) << f.percent;

  // 257 * 0.5 = 128.5 rounds away from zero; nothing leaves 0..65535.
  const GammaRamp half = scale_gamma_ramp(identity, 0.5);
  EXPECT_EQ(half.red[1], 129);
  // 65535 times 0.5 is 32767.5, rounded away from zero to 32768.
  EXPECT_EQ(half.green[255], 32768);
}

// Each dimming scales the ramp saved before the first dimming, not the one on screen, so two calls
// at 50 write the same ramp. Once a display is dimmed, the marker file holds "1".
TEST_F(GammaFixture, DimmingStartsFromTheRampSavedBeforeTheFirstDimming) {
  ASSERT_TRUE(dim_display_gamma(dimmer, "HDMI-1", 50));
  ASSERT_TRUE(dim_display_gamma(dimmer, "HDMI-1", 50));
  ASSERT_EQ(gamma.written.size(), 2u);
  EXPECT_EQ(gamma.written[0].second, scale_gamma_ramp(warm_ramp(), dimming_factor(50)));
  EXPECT_EQ(gamma.written[1].second, gamma.written[0].second) << "the second call does not get darker";
  EXPECT_EQ(read_file(marker).value_or(""), "1");
}

TEST_F(GammaFixture, ARefusedRampIsRetriedBrighterInSteps) {
  gamma.refuse_below = 0.42;  // 0.30 and 0.35 and 0.40 are refused, 0.45 is taken
  ASSERT_TRUE(dim_display_gamma(dimmer, "DP-2", 0));
  EXPECT_EQ(gamma.attempts, 4);
  ASSERT_EQ(gamma.written.size(), 1u);
  EXPECT_NEAR(gamma.written[0].second.red.back(), 0.45 * 65535, 1.0) << "each try starts from the saved ramp";

  gamma.refuse_below = 2.0;  // nothing is accepted, not even the saved ramp
  gamma.attempts = 0;
  EXPECT_FALSE(dim_display_gamma(dimmer, "DP-2", 0));
  // From 0.30 to 1.0 in steps of 0.05 is 15 factors. All are refused, so the call fails.
  EXPECT_EQ(gamma.attempts, 15) << "0.30 up to 1.0 in steps of 0.05";
}

// With no ramp to read, the saved ramp is the identity, scaled here by the 0 % factor of 0.3.
TEST_F(GammaFixture, AnUnreadableDisplayIsDimmedFromTheIdentityRamp) {
  gamma.ramps.clear();
  ASSERT_TRUE(dim_display_gamma(dimmer, "HDMI-1", 0));
  EXPECT_EQ(gamma.written.back().second, scale_gamma_ramp(identity_gamma_ramp(), 0.3));
}

// At 100 %, the saved warm ramp goes back unscaled and the marker stays. A display that was never
// dimmed, set to 100, creates no marker.
TEST_F(GammaFixture, FullBrightnessPutsTheSavedRampBackAndLeavesTheMarker) {
  ASSERT_TRUE(dim_display_gamma(dimmer, "HDMI-1", 20));
  ASSERT_TRUE(dim_display_gamma(dimmer, "HDMI-1", 100));
  EXPECT_EQ(gamma.written.back().second, warm_ramp());
  EXPECT_TRUE(std::filesystem::exists(marker));

  std::filesystem::remove(marker);
  ASSERT_TRUE(dim_display_gamma(dimmer, "DP-2", 100));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "100 % writes no marker";
}

// Restore writes only the saved ramps, DP-2 before HDMI-1 as the expected order shows, then
// deletes the marker.
TEST_F(GammaFixture, QuitPutsBackEveryDimmedDisplayAndRemovesTheMarker) {
  ASSERT_TRUE(dim_display_gamma(dimmer, "HDMI-1", 10));
  ASSERT_TRUE(dim_display_gamma(dimmer, "DP-2", 60));
  gamma.written.clear();

  restore_dimmed_displays(dimmer);
  ASSERT_EQ(gamma.written.size(), 2u) << "no identity ramp on top";
  EXPECT_EQ(gamma.written[0], (std::pair<std::string, GammaRamp>{"DP-2", identity_gamma_ramp()}));
  EXPECT_EQ(gamma.written[1], (std::pair<std::string, GammaRamp>{"HDMI-1", warm_ramp()}));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// A marker with no saved ramps means an earlier run dimmed and did not restore. Every active
// display gets the identity, in display order, and the marker is removed.
TEST_F(GammaFixture, AStartAfterACrashResetsEveryActiveDisplay) {
  std::filesystem::create_directories(marker.parent_path());
  ASSERT_TRUE(write_file_atomic(marker, "1"));
  restore_dimmed_displays(dimmer);
  ASSERT_EQ(gamma.written.size(), 2u);
  EXPECT_EQ(gamma.written[0], (std::pair<std::string, GammaRamp>{"HDMI-1", identity_gamma_ramp()}));
  EXPECT_EQ(gamma.written[1], (std::pair<std::string, GammaRamp>{"DP-2", identity_gamma_ramp()}));
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_TRUE(saved.ramps.empty());
}

// With no marker and nothing saved, nothing is written.
TEST_F(GammaFixture, AStartWithoutAMarkerTouchesNothing) {
  restore_dimmed_displays(dimmer);
  EXPECT_TRUE(gamma.written.empty());
}

// The restorer runs on its own thread, so the test waits for the marker to go before checking the
// write. With no gamma port, start_display_restorer still returns true.
TEST(DisplayRestorer, ResetsTheDisplaysOnItsOwnThreadWhenAMarkerWasLeft) {
  testing::TempDir appdata;
  testing::ScopedEnv env("APPDATA", appdata.path().c_str());
  ASSERT_TRUE(write_file_atomic(dimmed_marker_path(), "1"));
  auto gamma = std::make_shared<FakeGamma>();
  gamma->displays = {{"HDMI-1", false}};
  ASSERT_TRUE(start_display_restorer(gamma));
  testing::wait_until([] { return !std::filesystem::exists(dimmed_marker_path()); });
  EXPECT_FALSE(std::filesystem::exists(dimmed_marker_path()));
  EXPECT_EQ(gamma->writes(), (std::vector<std::pair<std::string, GammaRamp>>{{"HDMI-1", identity_gamma_ramp()}}));
  EXPECT_TRUE(start_display_restorer(nullptr)) << "nothing to restore without a gamma port";
}

// The marker path is APPDATA joined with Quorvel and dimmed.
TEST(GammaMarker, LivesInTheDataFolder) {
  testing::TempDir appdata;
  testing::ScopedEnv env("APPDATA", appdata.path().c_str());
  EXPECT_EQ(dimmed_marker_path(), appdata.path() / "Quorvel" / "dimmed");
}

}  // namespace
}  // namespace quorvel

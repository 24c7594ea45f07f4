// Volume, mute and microphone logic over a fake endpoint, and the own-change window.
#include "audio/endpoints.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fakes/fake_audio.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudio;
using Strings = std::vector<std::string>;

// Answers monotonic() with a point the test can set and unix_ms() with 0, so a test can ask
// whether a change is suppressed at exactly the instant it was noted.
class FixedClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now{};
  std::uint64_t unix_ms() const override { return 0; }
  std::chrono::steady_clock::time_point monotonic() const override { return now; }
};

TEST(VolumePercent, ClampsAndRoundsHalvesAwayFromZero) {
  const struct {
    float scalar;
    std::uint32_t percent;
  } cases[] = {
      {0.125f, 13}, {0.4f, 40}, {0.404f, 40}, {0.994f, 99}, {0.995f, 100}, {1.0001f, 100},
      {1.7f, 100},  {-0.2f, 0}, {0.0f, 0},    {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  // Scalars are scaled to percent and rounded with halves away from zero, so 0.125 gives 12.5 and
  // thus 13, while 0.404 gives 40. Values above 1 clamp to 100, values below 0 clamp to 0, and NaN
  // reads as 0.
  for (const auto& c : cases) EXPECT_EQ(volume_percent(c.scalar), c.percent) << c.scalar;
}

TEST(SetSystemVolume, ClampsUnmutesOnlyAboveZeroAndNotesTheChangeFirst) {
  const struct {
    std::uint32_t level;
    bool muted_before;
    Strings calls;
    bool muted_after;
  } cases[] = {
      {250, false, {"volume 1.00"}, false},
      {0, true, {"volume 0.00"}, true},
      {30, true, {"mute render multimedia off", "volume 0.30"}, false},
      {30, false, {"volume 0.30"}, false},
  };
  // A level of 250 clamps to a scalar of 1.00. An unmute is sent only for a muted output with a
  // level above 0, and it goes out before the volume, while a level of 0 leaves a muted output
  // muted.
  for (const auto& c : cases) {
    FakeAudio audio;
    audio.speaker_muted = c.muted_before;
    OwnChangeSlot own;
    FixedClock clock;
    EXPECT_TRUE(set_system_volume_blocking(audio, own, clock, c.level));
    EXPECT_EQ(audio.calls, c.calls) << c.level;
    EXPECT_EQ(audio.speaker_muted, c.muted_after) << c.level;
    EXPECT_TRUE(own.suppressed(OwnChangeKind::Volume, clock.now)) << c.level;
  }
}

TEST(SetSystemVolume, WithoutAnOutputAnswersFalseButStillNotesTheChange) {
  FakeAudio audio;
  audio.has_output = false;
  OwnChangeSlot own;
  FixedClock clock;
  // With no output the call fails, yet the own change is still noted.
  EXPECT_FALSE(set_system_volume_blocking(audio, own, clock, 50));
  EXPECT_TRUE(own.suppressed(OwnChangeKind::Volume, clock.now));
}

TEST(Toggles, FlipEveryRoleToTheSameStateAndAnswerTheStateReadAfterwards) {
  FakeAudio audio;
  EXPECT_TRUE(toggle_mic(audio));
  // The microphone toggle mutes both capture roles, multimedia and communications, and the output
  // toggle below mutes render multimedia and console. The answer is the state read back
  // afterwards, so the second call answers false.
  EXPECT_EQ(audio.calls, (Strings{"mute capture multimedia on", "mute capture communications on"}));
  EXPECT_FALSE(toggle_mic(audio));

  audio.calls.clear();
  EXPECT_TRUE(toggle_default_mute(audio));
  EXPECT_EQ(audio.calls, (Strings{"mute render multimedia on", "mute render console on"}));
  EXPECT_FALSE(toggle_default_mute(audio));
}

TEST(Toggles, WithoutADeviceTryToMuteAndAnswerFalse) {
  FakeAudio audio;
  audio.has_output = false;
  audio.has_input = false;
  EXPECT_FALSE(toggle_default_mute(audio));
  EXPECT_FALSE(toggle_mic(audio));
  // Each toggle still tries both of its roles even when there is no device.
  EXPECT_EQ(audio.calls, (Strings{"mute render multimedia on", "mute render console on", "mute capture multimedia on",
                                  "mute capture communications on"}));
}

TEST(QuickState, ReadsVolumeMuteAndBrightness) {
  FakeAudio audio;
  audio.volume = 0.125f;
  audio.speaker_muted = true;
  QuickState state = read_audio_state_blocking(audio, [] { return std::optional<std::uint32_t>(70); });
  EXPECT_EQ(state.volume, 13u);
  EXPECT_TRUE(state.muted);
  EXPECT_EQ(state.brightness, 70u);

  audio.has_output = false;
  // With no output, volume is left empty and muted is false, and an empty brightness reading
  // passes through as empty.
  state = read_audio_state_blocking(audio, [] { return std::optional<std::uint32_t>(); });
  EXPECT_EQ(state.volume, std::nullopt);
  EXPECT_FALSE(state.muted);
  EXPECT_EQ(state.brightness, std::nullopt);
}

TEST(OwnChangeSlot, SuppressesOnlyItsKindForUnder900Milliseconds) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 10s;
  OwnChangeSlot slot;
  EXPECT_FALSE(slot.suppressed(OwnChangeKind::Volume, t0)) << "empty at start";
  slot.note(OwnChangeKind::Volume, t0);
  EXPECT_TRUE(slot.suppressed(OwnChangeKind::Volume, t0 + 899ms));
  EXPECT_TRUE(slot.suppressed(OwnChangeKind::Volume, t0 + 900ms - 1ns));
  // The window is half open: a query 900 ms after the note is no longer suppressed, while one a
  // nanosecond earlier still is.
  EXPECT_FALSE(slot.suppressed(OwnChangeKind::Volume, t0 + 900ms));
  EXPECT_FALSE(slot.suppressed(OwnChangeKind::Brightness, t0 + 1ms)) << "the slot holds the volume change";
  // A later brightness change replaces the slot: a late echo of the volume change is shown.
  slot.note(OwnChangeKind::Brightness, t0 + 100ms);
  // The slot holds one change at a time, so the brightness note replaces the volume one.
  EXPECT_FALSE(slot.suppressed(OwnChangeKind::Volume, t0 + 200ms));
  EXPECT_TRUE(slot.suppressed(OwnChangeKind::Brightness, t0 + 200ms));
}

}  // namespace
}  // namespace quorvel

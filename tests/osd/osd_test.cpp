// Change detection of the on-screen indicator, tick by tick over a fake endpoint and an injected
// clock, and the watcher's single start.
#include "osd/osd.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "fakes/fake_audio.hpp"
#include "fakes/recording_event_sink.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeAudio;

// Concatenates the compact JSON of every payload, so one tick's whole output compares as a single
// string, and a tick that shows nothing compares as "".
std::string shown(const std::vector<OsdPayload>& changes) {
  std::string out;
  for (const OsdPayload& c : changes) out += dump_compact(osd_payload_json(c));
  return out;
}

// One scripted reading of the fake endpoint, together with what that tick must show.
struct Tick {
  float volume;  // negative: the read fails
  bool muted;
  std::optional<std::uint32_t> brightness;  // what a brightness reading would give
  std::string expected;                      // compact payloads shown on this tick
};

// Runs `ticks` from a fresh tracker, 120 ms apart starting at t0.
void run_ticks(const std::vector<Tick>& ticks, OwnChangeSlot& own, std::chrono::steady_clock::time_point t0,
               const char* name) {
  // A fresh fake and a fresh tracker per run, so no baseline leaks between runs; only `own` is
  // shared with the caller.
  FakeAudio audio;
  OsdTracker tracker;
  auto now = t0;
  int n = 0;
  for (const Tick& t : ticks) {
    // A negative volume turns the output off, which makes the volume read fail for that tick.
    audio.has_output = t.volume >= 0;
    audio.volume = t.volume;
    audio.speaker_muted = t.muted;
    // Captures the current tick by reference, so the reader answers with this tick's brightness
    // only if the tracker calls it.
    BrightnessReader read = [&t] { return t.brightness; };
    EXPECT_EQ(shown(tracker.tick(audio, own, now, read)), t.expected) << name << ", tick " << n;
    // Ticks are 120 ms apart, so tick n falls at t0 + n*120 ms. This is the spacing the own-change
    // window in the next test is measured against.
    now += 120ms;
    ++n;
  }
}

// 0.404 rounds to 40 and so is no change. A mute flip at the same volume is a change. Brightness
// is read only on ticks 3, 7, 11 and 15, so only tick 11's "none" is actually read, and it leaves
// the baseline at 55. After the failed read, the baseline is still 50 muted, so the next tick
// shows nothing.
TEST(OsdTracker, ShowsOnlyChangesAfterTheFirstReading) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  OwnChangeSlot own;
  const char* v40 = R"({"kind":"volume","value":40,"muted":false})";
  run_ticks({{0.4f, false, 70, ""},      // baseline only
             {0.404f, false, 70, ""},    // still 40
             {0.5f, false, 70, R"({"kind":"volume","value":50,"muted":false})"},
             {0.5f, false, 70, ""},      // 4th tick: first brightness reading sets its baseline
             {0.5f, true, 70, R"({"kind":"volume","value":50,"muted":true})"},
             {-1.0f, false, 70, ""},     // failed read keeps the baseline
             {0.5f, true, 70, ""},
             {0.4f, false, 55, std::string(v40) + R"({"kind":"brightness","value":55,"muted":false})"},
             {0.4f, false, std::nullopt, ""},
             {0.4f, false, std::nullopt, ""},
             {0.4f, false, std::nullopt, ""},
             {0.4f, false, std::nullopt, ""},  // a brightness reading that gives none...
             {0.4f, false, std::nullopt, ""},
             {0.4f, false, std::nullopt, ""},
             {0.4f, false, std::nullopt, ""},
             {0.4f, false, 55, ""}},  // ...keeps the baseline at 55
            own, t0, "plain");
}

// The own volume change is noted at t0+120 ms, exactly when the second tick runs. That tick's jump
// to 60 is hidden and becomes the new baseline. Tick 9, at t0+1080 ms, is 960 ms after the note
// and past the window, so 70 shows. The brightness read on tick 7 is a different kind and is never
// hidden.
TEST(OsdTracker, OwnChangesAreNotShownAndMoveTheBaseline) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  OwnChangeSlot own;
  own.note(OwnChangeKind::Volume, t0 + 120ms);  // the slider moved just before the second tick
  run_ticks({{0.4f, false, std::nullopt, ""},
             {0.6f, false, std::nullopt, ""},   // within 900 ms of the own change
             {0.6f, false, std::nullopt, ""},   // not shown later either
             {0.6f, false, 30, ""},
             {0.6f, false, std::nullopt, ""},
             {0.6f, false, std::nullopt, ""},
             {0.6f, false, std::nullopt, ""},
             {0.6f, false, 31, R"({"kind":"brightness","value":31,"muted":false})"},  // other kind shows
             {0.6f, false, std::nullopt, ""},
             {0.7f, false, std::nullopt, R"({"kind":"volume","value":70,"muted":false})"}},  // 960 ms later
            own, t0, "own volume");
}

// Three ticks before clear() plus one after makes the fourth tick overall, so it reads the
// brightness even though it is the first tick after clear(). Its volume of 0.9 only sets a new
// baseline.
TEST(OsdTracker, SwitchingOffForgetsTheBaselinesButNotTheTickCount) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  OwnChangeSlot own;
  FakeAudio audio;
  OsdTracker tracker;
  int brightness_reads = 0;
  BrightnessReader read = [&] {
    ++brightness_reads;
    return std::optional<std::uint32_t>(50);
  };
  audio.volume = 0.3f;
  for (int i = 0; i < 3; ++i) tracker.tick(audio, own, t0, read);
  tracker.clear();
  audio.volume = 0.9f;  // changed while off
  EXPECT_EQ(shown(tracker.tick(audio, own, t0, read)), "") << "the first reading after switching on is a baseline";
  EXPECT_EQ(brightness_reads, 1) << "the fourth enabled tick reads the brightness";
}

// Switching off before any start starts nothing. Switching on twice leaves the watcher started.
TEST(OsdWatcher, StartsOneThreadOnTheFirstSwitchOn) {
  auto audio = std::make_shared<FakeAudio>();
  auto events = std::make_shared<testing::RecordingEventSink>();
  OwnChangeSlot own;
  OsdWatcher watcher(audio, events, own, system_clock(), nullptr);
  watcher.set_enabled(false);
  EXPECT_FALSE(watcher.started());
  watcher.set_enabled(true);
  watcher.set_enabled(true);
  EXPECT_TRUE(watcher.started());
}

// A volume the test changes while the watcher reads it, counting the readings.
class MovingVolume final : public AudioEndpoints {
 public:
  // Atomic because the watcher thread reads the volume while the test writes it.
  std::atomic<float> volume{0.2f};
  std::atomic<int> reads{0};
  MuteReading is_muted(AudioDirection) override { return MuteReading::NotMuted; }
  std::optional<float> volume_scalar() override {
    ++reads;
    return volume.load();
  }
  bool set_mute(AudioDirection, AudioRole, bool) override { return false; }
  bool set_volume_scalar(float) override { return false; }
};

// Polls every 5 ms for up to 60 s and reports whether the condition came true, so a slow machine
// does not fail the test.
template <class Fn>
bool eventually(Fn done) {
  for (auto deadline = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < deadline;) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(OsdWatcher, SendsChangesAndWakesAgainAfterBeingSwitchedOff) {
  auto audio = std::make_shared<MovingVolume>();
  auto events = std::make_shared<testing::RecordingEventSink>();
  OwnChangeSlot own;
  OsdWatcher watcher(audio, events, own, system_clock(), nullptr);

  watcher.set_enabled(true);
  // Waits for the first read so that 0.2 is the baseline; changing the volume earlier could make
  // 0.6 the baseline and nothing would be sent.
  ASSERT_TRUE(eventually([&] { return audio->reads >= 1; })) << "the baseline reading";
  audio->volume = 0.6f;
  ASSERT_TRUE(eventually([&] { return events->payloads("osd").size() >= 1; }));

  // Waits for a read after switching back on, so that 0.6 is the new baseline before 0.9 is set.
  // The expected list then holds 60 exactly once and 90 once.
  watcher.set_enabled(false);
  watcher.set_enabled(true);
  const int seen = audio->reads;
  ASSERT_TRUE(eventually([&] { return audio->reads > seen; }));
  audio->volume = 0.9f;
  ASSERT_TRUE(eventually([&] { return events->payloads("osd").size() >= 2; }));
  EXPECT_EQ(events->payloads("osd"), (std::vector<std::string>{R"({"kind":"volume","value":60,"muted":false})",
                                                                R"({"kind":"volume","value":90,"muted":false})"}));
}

// An endpoint whose first readings throw, as a sound server's client library may.
class ThrowingAtFirst final : public AudioEndpoints {
 public:
  std::atomic<float> volume{0.2f};
  std::atomic<int> reads{0};
  MuteReading is_muted(AudioDirection) override { return MuteReading::NotMuted; }
  std::optional<float> volume_scalar() override {
    // The first two reads throw and later reads succeed, so any progress shows the ticks survived
    // the exceptions.
    if (++reads <= 2) throw std::runtime_error("sound server gone");
    return volume.load();
  }
  bool set_mute(AudioDirection, AudioRole, bool) override { return false; }
  bool set_volume_scalar(float) override { return false; }
};

TEST(OsdWatcher, AReadingThatThrowsEndsOnlyItsTick) {
  auto audio = std::make_shared<ThrowingAtFirst>();
  auto events = std::make_shared<testing::RecordingEventSink>();
  OwnChangeSlot own;
  OsdWatcher watcher(audio, events, own, system_clock(), nullptr);
  watcher.set_enabled(true);
  // A third read proves the ticks went on after the throws. That read gives the 0.2 baseline,
  // which is why the later 0.7 shows as the first payload.
  ASSERT_TRUE(eventually([&] { return audio->reads >= 3; })) << "ticks go on after the failures";
  audio->volume = 0.7f;
  ASSERT_TRUE(eventually([&] { return events->payloads("osd").size() >= 1; }));
  EXPECT_EQ(events->payloads("osd").at(0), R"({"kind":"volume","value":70,"muted":false})");
}

}  // namespace
}  // namespace quorvel

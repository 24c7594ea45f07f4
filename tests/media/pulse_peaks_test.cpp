// Audio peaks and volumes of players' streams from a real PulseAudio server with a null sink.
#include "platform/linux/peaks_pulse.hpp"

#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <signal.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <thread>
#include <vector>

#include "fake_media.hpp"
#include "fakes/recording_event_sink.hpp"
#include "media/watcher.hpp"
#include "platform/linux/mpris_linux.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// Retries `probe` until it holds; audio arrives in real time, so these waits are for the server.
template <class Probe>
bool eventually(Probe probe, std::chrono::milliseconds bound = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (probe()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// A client named `app` playing a sine wave of the given amplitude until destroyed.
class SinePlayer {
 public:
  SinePlayer(const char* app, float amplitude) {
    thread_ = std::thread([this, app, amplitude] {
      pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 44100, 1};
      pa_simple* s = pa_simple_new(nullptr, app, PA_STREAM_PLAYBACK, nullptr, "music", &spec, nullptr, nullptr, nullptr);
      if (!s) return;
      std::vector<float> chunk(441);
      std::size_t n = 0;
      while (!stop_) {
        for (float& v : chunk) v = amplitude * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(n++) / 44100.0));
        if (pa_simple_write(s, chunk.data(), chunk.size() * sizeof(float), nullptr) < 0) break;
      }
      pa_simple_free(s);
    });
  }
  ~SinePlayer() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class PulsePeaksTest : public ::testing::Test {
 protected:
  PulsePeaksTest() {
    const std::string socket = (dir_.path() / "native").string();
    server_ = std::make_unique<testing::ChildProcess>(std::vector<std::string>{
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--log-target=stderr",
        "--log-level=0", "-L", "module-null-sink sink_name=quorvel_null", "-L",
        "module-native-protocol-unix auth-anonymous=1 socket=" + socket});
    ready_ = eventually([&] { return std::filesystem::exists(socket); });
  }

  testing::TempDir dir_;
  testing::ScopedEnv home_{"HOME", dir_.path().c_str()};
  testing::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
  testing::ScopedEnv server_env_{"PULSE_SERVER", ("unix:" + (dir_.path() / "native").string()).c_str()};
  std::unique_ptr<testing::ChildProcess> server_;
  bool ready_ = false;
};

TEST_F(PulsePeaksTest, ThePlayersStreamIsNamedAndItsPeakFollowsTheSignal) {
  ASSERT_TRUE(ready_) << "pulseaudio did not start";
  auto peaks = linux_impl::make_pulse_peaks();
  EXPECT_TRUE(peaks->streams().empty());

  std::string stream;
  {
    SinePlayer player("Spotify", 0.5f);
    ASSERT_TRUE(eventually([&] {
        for (const AudioStream& s : peaks->streams())
        if (s.name.find("spotify") != std::string::npos) stream = s.key;
      return !stream.empty();
    }));
    EXPECT_EQ(stream.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos);  // lower-cased
    float highest = 0.0f;
    EXPECT_TRUE(eventually([&] {
      auto p = peaks->read_peak(stream);
      if (p) highest = std::max(highest, *p);
      return highest > 0.4f;
    })) << highest;
    EXPECT_LE(highest, 0.55f);
  }
  // The player left: its stream is gone.
  EXPECT_TRUE(eventually([&] { return !peaks->read_peak(stream).has_value(); }));
  EXPECT_FALSE(peaks->read_peak("not a stream").has_value());
}

// A sound server that stops answering costs one short wait, not one per call, and is used again
// once it answers.
TEST_F(PulsePeaksTest, AFrozenServerIsNotWaitedForOnEveryCall) {
  ASSERT_TRUE(ready_) << "pulseaudio did not start";
  auto peaks = linux_impl::make_pulse_peaks();
  SinePlayer player("Spotify", 0.5f);
  ASSERT_TRUE(eventually([&] { return !peaks->streams().empty(); }));
  const std::string key = peaks->streams().front().key;

  ASSERT_EQ(::kill(server_->pid(), SIGSTOP), 0);
  const auto started = std::chrono::steady_clock::now();
  for (int call = 0; call < 10; ++call) {
    (void)peaks->streams();
    (void)peaks->read_volume(key);
  }
  // Each query used to wait two seconds; the bound is far above the few hundred milliseconds
  // that the first timed-out query now costs.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  ASSERT_EQ(::kill(server_->pid(), SIGCONT), 0);
  EXPECT_TRUE(eventually([&] { return peaks->read_volume(key).has_value(); }));
}

// The notch's volume is the player's own stream's, found through the player's process: here a
// child it started plays (as browsers do), under a name that tells nothing about the player.
TEST_F(PulsePeaksTest, TheMediaVolumeIsThePlayersStreamVolume) {
  ASSERT_TRUE(ready_) << "pulseaudio did not start";
  testing::ChildProcess bus({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
  const std::string address = bus.next_line();
  ASSERT_FALSE(address.empty());
  auto start_player = [&](const std::string& name, const std::string& status, const std::string& option) {
    auto p = std::make_unique<testing::ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", testing::fixture_path("media/fake_player.py").string(), address, name, status, option});
    EXPECT_EQ(p->next_line(), "ready") << name;
    return p;
  };
  auto spotify = start_player("spotify", "Playing", "--audio");
  auto vlc = start_player("vlc", "Paused", "--no-trackid");

  auto peaks = linux_impl::make_pulse_peaks();
  auto [sender, receiver] = MediaChannel::make();
  auto shared = std::make_shared<Shared>(sender, std::chrono::steady_clock::now());
  testing::ManualClock clock;
  // Waits for the bus and the players as long as a loaded machine may need.
  auto sessions = linux_impl::make_mpris_sessions(address, std::chrono::seconds(10), std::chrono::seconds(10));
  MediaWatcher watcher({sessions, peaks, std::make_shared<testing::RecordingEventSink>(), &clock}, shared);
  auto volume_after_a_read = [&] {
    clock.advance(1s);
    watcher.after_wait(std::nullopt);
    return shared->now_playing_slot.get().volume;
  };
  ASSERT_TRUE(eventually([&] { return volume_after_a_read() == 1.0f; })) << "the stand-in's stream at 100 %";
  EXPECT_EQ(shared->now_playing_slot.get().source, "spotify");

  watcher.after_wait(MediaCommand{MediaCommand::Kind::Volume, 0.3f});
  std::optional<float> volume = volume_after_a_read();
  ASSERT_TRUE(volume);
  EXPECT_NEAR(*volume, 0.3f, 0.001f);
  auto [status, listing] = testing::run_capture({"pactl", "list", "sink-inputs"});
  EXPECT_NE(listing.find("30%"), std::string::npos) << listing;

  // A player without a stream has no volume.
  spotify.reset();
  EXPECT_TRUE(eventually([&] {
    (void)volume_after_a_read();
    return shared->now_playing_slot.get().source == "vlc";
  }));
  EXPECT_EQ(shared->now_playing_slot.get().volume, std::nullopt);
}

}  // namespace
}  // namespace quorvel

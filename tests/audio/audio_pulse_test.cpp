// The PulseAudio endpoints against a real PulseAudio daemon of the test's own, with null sinks
// and a null source, reached through PULSE_SERVER.
#include "platform/linux/audio_pulse.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "audio/endpoints.hpp"
#include "common/clock.hpp"
#include "fakes/recording_reply.hpp"
#include "support/process.hpp"
#include "support/pulse_daemon.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

class PulseEndpoints : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(daemon.running()) << "pulseaudio did not start"; }
  testing::PulseDaemon daemon;
  linux_impl::PulseAudioEndpoints audio;
};

TEST_F(PulseEndpoints, VolumeRoundTripsAndKeepsTheBalance) {
  ASSERT_TRUE(audio.set_volume_scalar(0.3f));
  ASSERT_TRUE(audio.volume_scalar());
  EXPECT_EQ(volume_percent(*audio.volume_scalar()), 30u);
  EXPECT_NE(daemon.pactl_output("get-sink-volume speakers").find("30%"), std::string::npos);

  ASSERT_EQ(daemon.pactl("set-sink-volume speakers 40% 20%"), 0);
  EXPECT_EQ(volume_percent(*audio.volume_scalar()), 40u) << "the loudest channel";
  ASSERT_TRUE(audio.set_volume_scalar(0.8f));
  const std::string channels = daemon.pactl_output("get-sink-volume speakers");
  EXPECT_NE(channels.find("80%"), std::string::npos) << channels;
  EXPECT_NE(channels.find("40%"), std::string::npos) << channels;
}

TEST_F(PulseEndpoints, MuteRoundTripsOnTheDefaultSinkAndSource) {
  EXPECT_EQ(audio.is_muted(AudioDirection::Render), MuteReading::NotMuted);
  EXPECT_TRUE(toggle_default_mute(audio));
  EXPECT_EQ(daemon.pactl_output("get-sink-mute speakers"), "Mute: yes\n");
  EXPECT_FALSE(toggle_default_mute(audio));

  EXPECT_TRUE(toggle_mic(audio));
  EXPECT_EQ(daemon.pactl_output("get-source-mute mic"), "Mute: yes\n");
  ASSERT_EQ(daemon.pactl("set-source-mute mic 0"), 0);
  EXPECT_EQ(audio.is_muted(AudioDirection::Capture), MuteReading::NotMuted);
}

TEST_F(PulseEndpoints, FollowsAChangeOfTheDefaultDevice) {
  ASSERT_EQ(daemon.pactl("set-sink-mute headphones 1"), 0);
  EXPECT_EQ(audio.is_muted(AudioDirection::Render), MuteReading::NotMuted);
  ASSERT_EQ(daemon.pactl("set-default-sink headphones"), 0);
  EXPECT_EQ(audio.is_muted(AudioDirection::Render), MuteReading::Muted);
}

TEST_F(PulseEndpoints, AnswersUnavailableWithoutAServerAndReconnectsWhenItIsBack) {
  EXPECT_TRUE(audio.volume_scalar());
  daemon.stop();
  EXPECT_EQ(audio.is_muted(AudioDirection::Render), MuteReading::Unavailable);
  EXPECT_EQ(audio.volume_scalar(), std::nullopt);
  EXPECT_FALSE(audio.set_volume_scalar(0.5f));
  EXPECT_FALSE(audio.set_mute(AudioDirection::Capture, AudioRole::Multimedia, true));

  daemon.start();
  ASSERT_TRUE(daemon.running());
  EXPECT_EQ(audio.is_muted(AudioDirection::Render), MuteReading::NotMuted);
  EXPECT_TRUE(audio.set_volume_scalar(0.5f));
}

TEST_F(PulseEndpoints, PolledMuteFollowsTheServerAndNeverWaitsOnIt) {
  const auto seen = [&](AudioDirection direction, MuteReading reading) {
    return testing::wait_until([&] { return audio.last_known_mute(direction) == reading; }, 20s, 20ms);
  };
  EXPECT_TRUE(seen(AudioDirection::Render, MuteReading::NotMuted));
  ASSERT_EQ(daemon.pactl("set-sink-mute speakers 1"), 0);
  EXPECT_TRUE(seen(AudioDirection::Render, MuteReading::Muted));
  ASSERT_EQ(daemon.pactl("set-source-mute mic 1"), 0);
  EXPECT_TRUE(seen(AudioDirection::Capture, MuteReading::Muted));
  ASSERT_EQ(daemon.pactl("set-default-sink headphones"), 0);
  EXPECT_TRUE(seen(AudioDirection::Render, MuteReading::NotMuted)) << "the new default output";

  // A frozen server: the poll answers at once with what was seen last.
  daemon.pause();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(audio.last_known_mute(AudioDirection::Capture), MuteReading::Muted);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  daemon.resume();

  daemon.stop();
  EXPECT_TRUE(seen(AudioDirection::Render, MuteReading::Unavailable));
}

// The page's first poll comes right after start: a muted output and microphone must read as
// muted then, not as the "not muted" of a watch that has not listed anything yet, and the wait
// for that first listing stays off the caller's (the main) thread. Once the first listing is in,
// a poll only copies it and is answered in place (the page polls both every 1.5 s).
TEST_F(PulseEndpoints, TheFirstPollsAfterStartTellMutedDevicesAsMuted) {
  ASSERT_EQ(daemon.pactl("set-sink-mute speakers 1"), 0);
  ASSERT_EQ(daemon.pactl("set-source-mute mic 1"), 0);
  auto [sender, receiver] = MediaChannel::make();
  Shared shared(sender, std::chrono::steady_clock::now());
  Ports ports;
  ports.clock = &system_clock();
  ports.audio = std::make_shared<linux_impl::PulseAudioEndpoints>();
  const testing::Answer first = testing::dispatch(shared, ports, "mic_muted", "{}");
  EXPECT_EQ(first.reply.body, "true");
  EXPECT_NE(first.thread, std::this_thread::get_id()) << "it waited for the first listing";
  for (const char* name : {"speaker_muted", "mic_muted"}) {
    const testing::Answer answer = testing::dispatch(shared, ports, name, "{}");
    EXPECT_EQ(answer.reply.body, "true") << name;
    EXPECT_EQ(answer.thread, std::this_thread::get_id()) << name;
  }
  const std::string state = testing::dispatch(shared, ports, "quick_state", "{}").reply.body;
  EXPECT_NE(state.find(R"("muted":true)"), std::string::npos) << state;
}

// A server that is frozen from the start never tells: the first poll waits a bounded while, off
// the caller's thread, and then answers as for a failed reading; later polls answer at once.
TEST_F(PulseEndpoints, AServerFrozenFromTheStartCostsTheFirstPollsABoundedWait) {
  daemon.pause();
  auto [sender, receiver] = MediaChannel::make();
  Shared shared(sender, std::chrono::steady_clock::now());
  Ports ports;
  ports.clock = &system_clock();
  ports.audio = std::make_shared<linux_impl::PulseAudioEndpoints>();
  ports.audio->start_watching();
  const testing::Answer first = testing::dispatch(shared, ports, "mic_muted", "{}");
  EXPECT_EQ(first.reply.body, "false");
  EXPECT_NE(first.thread, std::this_thread::get_id());
  const auto later = std::chrono::steady_clock::now();
  EXPECT_EQ(ports.audio->last_known_mute(AudioDirection::Render), MuteReading::Unavailable);
  EXPECT_LT(std::chrono::steady_clock::now() - later, 1s) << "the bound is counted from the start of the watch";
  daemon.resume();
}

// The mute toggles through the command table: they wait on the server away from the caller's
// thread, and two quick clicks end where they started.
TEST_F(PulseEndpoints, TogglesRunOffTheCallersThreadOneAtATime) {
  auto [sender, receiver] = MediaChannel::make();
  Shared shared(sender, std::chrono::steady_clock::now());
  Ports ports;
  ports.clock = &system_clock();
  ports.audio = std::shared_ptr<AudioEndpoints>(&audio, [](AudioEndpoints*) {});
  Dispatcher dispatcher(shared, ports);
  const auto toggle = [&](const char* name) {
    auto [reply, log] = testing::recording_reply();
    CommandCall call = testing::json_call(name, "{}", std::move(reply));
    EXPECT_TRUE(dispatcher.invoke_handler(call));
    return log;
  };

  for (const char* name : {"toggle_mic", "toggle_system_mute"}) {
    const auto first = toggle(name);
    const auto second = toggle(name);
    EXPECT_EQ(first->wait().reply.body, "true") << name;
    EXPECT_EQ(second->wait().reply.body, "false") << name;
  }
  EXPECT_EQ(daemon.pactl_output("get-source-mute mic"), "Mute: no\n");

  // A frozen server: the call is handed over and answered later, never on this thread.
  daemon.pause();
  const auto stuck = toggle("toggle_mic");
  EXPECT_EQ(stuck->count(), 0u);
  daemon.resume();
  EXPECT_EQ(stuck->wait().reply.body, "true");
  EXPECT_NE(stuck->wait().thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace quorvel

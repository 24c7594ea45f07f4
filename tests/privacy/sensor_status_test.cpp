// Microphone and camera in use: the sound server's stream lists, open video devices, and the
// adapter over a real PulseAudio daemon.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/privacy_linux.hpp"
#include "privacy/sensor_status.hpp"
#include "support/process.hpp"
#include "support/pulse_daemon.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(MicrophoneRecording, StreamsOnCaptureSourcesOnly) {
  // As a sound server lists them: a null sink's monitor (0) and a microphone (1).
  const std::vector<CaptureSource> sources = {{0, true}, {1, false}};
  struct Case {
    const char* what;
    std::vector<CaptureStream> streams;
    bool recording;
  };
  const Case cases[] = {
      {"nothing records", {}, false},
      {"a running stream on the microphone", {{1, false}}, true},
      {"a paused stream", {{1, true}}, false},
      {"a level meter on the speakers' monitor", {{0, false}}, false},
      {"the source vanished between the two lists", {{5, false}}, false},
      {"one of several streams", {{0, false}, {1, true}, {1, false}}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(microphone_recording(c.streams, sources), c.recording) << c.what;
}

TEST(CameraDevice, VideoCaptureNodesOnly) {
  for (const char* yes : {"/dev/video0", "/dev/video12"}) EXPECT_TRUE(is_camera_device(yes)) << yes;
  for (const char* no : {"/dev/video", "/dev/videox", "/dev/snd/pcmC0D0c", "/dev/null", "/home/u/dev/video0",
                         "socket:[12345]", "/dev/video0 (deleted)"})
    EXPECT_FALSE(is_camera_device(no)) << no;
}

TEST(SensorStatusJson, KeysInOrder) {
  EXPECT_EQ(dump_compact(to_json(SensorStatus{true, false})), R"({"mic":true,"camera":false})");
  EXPECT_EQ(dump_compact(to_json(sensor_status(nullptr))), R"({"mic":false,"camera":false})");
}

void write(const fs::path& file, const std::string& text, bool executable = false) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
  if (executable) ::chmod(file.c_str(), 0755);
}

TEST(LinuxSensorUse, CameraFromOpenDeviceLinks) {
  testing::TempDir dir;
  const fs::path root = dir.path();
  fs::create_directories(root / "proc/2100/fd");
  fs::create_symlink("/dev/null", root / "proc/2100/fd/0");
  fs::create_symlink("socket:[81723]", root / "proc/2100/fd/3");
  const auto sensors = make_linux_sensor_use(root);
  EXPECT_FALSE(sensors->camera_in_use());

  // A process holds the camera, but the machine has no camera node: nothing is walked.
  fs::create_directories(root / "proc/2200/fd");
  fs::create_symlink("/dev/video0", root / "proc/2200/fd/21");
  EXPECT_FALSE(sensors->camera_in_use());
  // With one, a question answers what the last walk found (walks run off the caller's thread).
  write(root / "dev/video0", "");
  EXPECT_TRUE(testing::wait_until([&] { return sensors->camera_in_use(); }, 20s, 10ms));
  fs::remove(root / "proc/2200/fd/21");
  EXPECT_TRUE(testing::wait_until([&] { return !sensors->camera_in_use(); }, 20s, 10ms));
}

// Opening and closing a file is what inotify reports for a device node too.
void touch_open(const fs::path& file) { std::ifstream(file).close(); }

// With the device folder watched, the processes are walked only after a camera device was opened
// or closed, or came or went, and for a while after that; at rest nothing is walked.
TEST(LinuxSensorUse, CameraIsWalkedOnlyAfterItsDevicesChange) {
  testing::TempDir dir;
  const fs::path root = dir.path();
  write(root / "dev/video0", "");
  fs::create_directories(root / "proc/2100/fd");
  fs::create_symlink("/dev/null", root / "proc/2100/fd/0");
  std::chrono::steady_clock::time_point t{};
  int walks = 0;
  const auto sensors = make_linux_sensor_use(root, [&] { return t; },
                                             [&](std::function<void()> walk) {  // at once, counted
                                               ++walks;
                                               walk();
                                             });
  EXPECT_FALSE(sensors->camera_in_use());
  EXPECT_EQ(walks, 1);

  // Long after: a process now holds the camera, but no open was reported, so nobody looks.
  t += kCameraRecheck;
  fs::create_directories(root / "proc/2200/fd");
  fs::create_symlink("/dev/video0", root / "proc/2200/fd/21");
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(sensors->camera_in_use());
  EXPECT_EQ(walks, 1);

  // The open is reported: the questions of the next seconds walk, and find it.
  touch_open(root / "dev/video0");
  EXPECT_TRUE(sensors->camera_in_use());
  t += kCameraRecheck - 1s;
  EXPECT_TRUE(sensors->camera_in_use());
  EXPECT_EQ(walks, 3);
  t += 1s;
  EXPECT_TRUE(sensors->camera_in_use());
  EXPECT_EQ(walks, 3);

  // It closes the device.
  fs::remove(root / "proc/2200/fd/21");
  touch_open(root / "dev/video0");
  EXPECT_FALSE(sensors->camera_in_use());

  // A camera plugged in, already held by a process: its arrival is reported.
  t += kCameraRecheck;
  fs::create_symlink("/dev/video3", root / "proc/2200/fd/22");
  write(root / "dev/video3", "");
  EXPECT_TRUE(sensors->camera_in_use());
  // Every camera unplugged: nothing is in use, without a walk.
  const int before = walks;
  fs::remove(root / "dev/video0");
  fs::remove(root / "dev/video3");
  EXPECT_FALSE(sensors->camera_in_use());
  EXPECT_EQ(walks, before);
}

// A camera device that cannot be watched would open and close unseen: every question walks.
TEST(LinuxSensorUse, ACameraThatCannotBeWatchedIsWalkedEveryTime) {
  testing::TempDir dir;
  const fs::path root = dir.path();
  write(root / "dev/video0", "");
  fs::create_symlink(root / "nowhere", root / "dev/video1");  // listed, but nothing to watch
  fs::create_directories(root / "proc/2100/fd");
  std::chrono::steady_clock::time_point t{};
  int walks = 0;
  const auto sensors = make_linux_sensor_use(root, [&] { return t; },
                                             [&](std::function<void()> walk) {
                                               ++walks;
                                               walk();
                                             });
  for (int i = 0; i < 3; ++i) {
    t += kCameraRecheck;
    EXPECT_FALSE(sensors->camera_in_use());
  }
  EXPECT_EQ(walks, 3);
}

// The microphone light against a real sound server: recording streams come and go, and a server
// that stops answering leaves the light as it was instead of holding up the poll.
TEST(LinuxSensorUse, MicrophoneFromTheSoundServersStreams) {
  testing::PulseDaemon daemon;
  ASSERT_TRUE(daemon.running()) << "pulseaudio did not start";
  testing::TempDir root;
  const auto sensors = make_linux_sensor_use(root.path());
  const auto mic_is = [&](bool on) {
    return testing::wait_until([&] { return sensor_status(sensors.get()).mic == on; }, 20s, 20ms);
  };
  EXPECT_TRUE(mic_is(false));

  // A level meter on the speakers is not a microphone.
  testing::ChildProcess meter({"parec", "-d", "speakers.monitor", "--raw", "/dev/null"});
  ASSERT_TRUE(testing::wait_until([&] { return !daemon.pactl_output("list short source-outputs").empty(); }, 20s));
  auto recorder = std::make_unique<testing::ChildProcess>(
      std::vector<std::string>{"parec", "-d", "mic", "--raw", "/dev/null"});
  EXPECT_TRUE(mic_is(true));

  // Frozen server: every poll still answers at once, with what was last seen.
  daemon.pause();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(sensor_status(sensors.get()).mic);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  daemon.resume();

  recorder.reset();
  EXPECT_TRUE(mic_is(false)) << "only the meter on the speakers is left";

  // The server goes away and comes back: the watch connects again.
  daemon.stop();
  daemon.start();
  ASSERT_TRUE(daemon.running());
  testing::ChildProcess again({"parec", "-d", "mic", "--raw", "/dev/null"});
  EXPECT_TRUE(mic_is(true));
}

}  // namespace
}  // namespace quorvel

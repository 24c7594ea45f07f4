// Microphone and camera in use: the sound server's stream lists, open video devices, and the
// adapter over a stand-in pactl.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/linux/privacy_linux.hpp"
#include "privacy/sensor_status.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// As pactl 16 prints them: a null sink's monitor (0) and a microphone (1).
constexpr const char* kSources =
    R"([{"index":0,"state":"IDLE","name":"nul.monitor","monitor_source":"nul","properties":{"device.class":"monitor"}},)"
    R"({"index":1,"state":"RUNNING","name":"alsa_input.usb-mic","monitor_source":"","properties":{"device.class":"sound"}}])";

std::string output(int source, bool corked) {
  return R"({"index":7,"driver":"protocol-native.c","source":)" + std::to_string(source) +
         R"(,"corked":)" + (corked ? "true" : "false") + R"(,"properties":{"application.name":"app"}})";
}

TEST(MicrophoneRecording, StreamsOnCaptureSourcesOnly) {
  struct Case {
    const char* what;
    std::string outputs;
    std::string sources;
    bool recording;
  };
  const Case cases[] = {
      {"nothing records", "[]", kSources, false},
      {"a running stream on the microphone", "[" + output(1, false) + "]", kSources, true},
      {"a paused stream", "[" + output(1, true) + "]", kSources, false},
      {"a level meter on the speakers' monitor", "[" + output(0, false) + "]", kSources, false},
      {"a monitor named only by its class",
       "[" + output(2, false) + "]", R"([{"index":2,"monitor_source":"n/a","properties":{"device.class":"monitor"}}])",
       false},
      {"the source vanished between the two lists", "[" + output(5, false) + "]", kSources, false},
      {"one of several streams", "[" + output(0, false) + "," + output(1, false) + "]", kSources, true},
      {"text that is not JSON", "Connection failure: Connection refused", kSources, false},
      {"an object instead of a list", R"({"source":1})", kSources, false},
      {"a source index of the wrong type", R"([{"source":"1","corked":false}])", kSources, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(microphone_recording(c.outputs, c.sources), c.recording) << c.what;
    if (c.recording) {
      EXPECT_TRUE(has_running_capture(c.outputs)) << c.what;
    }
  }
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
  const auto sensors = make_linux_sensor_use(root, "/nonexistent/pactl");
  EXPECT_FALSE(sensors->camera_in_use());

  // A process holds the camera, but the machine has no camera node: nothing is walked.
  fs::create_directories(root / "proc/2200/fd");
  fs::create_symlink("/dev/video0", root / "proc/2200/fd/21");
  EXPECT_FALSE(sensors->camera_in_use());
  write(root / "dev/video0", "");
  EXPECT_TRUE(sensors->camera_in_use());
  EXPECT_FALSE(sensors->microphone_in_use());  // no sound server tool
}

TEST(LinuxSensorUse, MicrophoneThroughPactl) {
  testing::TempDir dir;
  const fs::path pactl = dir.path() / "pactl";
  // The stand-in answers each list as pactl would, from files next to it.
  write(pactl,
        "#!/bin/sh\n"
        "[ \"$1 $2 $3 $4\" = \"-f json list source-outputs\" ] && exec cat \"$(dirname \"$0\")/outputs.json\"\n"
        "[ \"$1 $2 $3 $4\" = \"-f json list sources\" ] && exec cat \"$(dirname \"$0\")/sources.json\"\n"
        "exit 1\n",
        true);
  write(dir.path() / "sources.json", kSources);
  write(dir.path() / "outputs.json", "[" + output(1, false) + "]");
  const auto sensors = make_linux_sensor_use(dir.path(), pactl.string());
  EXPECT_TRUE(sensors->microphone_in_use());
  write(dir.path() / "outputs.json", "[" + output(0, false) + "]");
  EXPECT_FALSE(sensors->microphone_in_use());

  // A tool that hangs is given up on.
  const fs::path stuck = dir.path() / "stuck";
  write(stuck, "#!/bin/sh\nexec sleep 30\n", true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(make_linux_sensor_use(dir.path(), stuck.string(), std::chrono::milliseconds(200))->microphone_in_use());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace quorvel

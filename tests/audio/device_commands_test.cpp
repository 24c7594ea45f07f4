// The audio, brightness, Bluetooth, indicator and autostart commands through the dispatcher, over
// fake devices. The brightness worker and the indicator watcher are process-wide, so every test
// here shares one set of ports.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/commands/osd.hpp"
#include "audio/own_change.hpp"
#include "autostart/autostart.hpp"
#include "common/files.hpp"
#include "fakes/fake_audio.hpp"
#include "fakes/fake_brightness.hpp"
#include "fakes/recording_event_sink.hpp"
#include "fakes/recording_reply.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

// One set of fakes serves every test. The panel backlight starts at level 40, which is what
// quick_state reads until a set lands, and a set of 150 is written as 100.
struct Devices {
  std::shared_ptr<testing::FakeAudio> audio = std::make_shared<testing::FakeAudio>();
  std::shared_ptr<testing::FakeBacklight> backlight = std::make_shared<testing::FakeBacklight>();
  Ports ports;
  std::shared_ptr<Shared> shared;

  Devices() {
    backlight->add("panel", {40, 100});
    ports.events = std::make_shared<testing::RecordingEventSink>();
    ports.audio = audio;
    ports.backlight = backlight;
    auto [sender, receiver] = MediaChannel::make();
    // Only the sending end is kept in Shared; the receiver goes out of scope when the constructor
    // ends.
    shared = std::make_shared<Shared>(std::move(sender), std::chrono::steady_clock::now());
  }
};

Devices& devices() {
  // The Devices object is built once on first use and never deleted, so the state one test leaves
  // behind is what the next one sees. For example, the set_brightness test expects the volume of
  // 13 that the quick_state test set.
  static Devices* d = new Devices;
  return *d;
}

testing::Answer call(const std::string& name, const std::string& args) {
  testing::Answer a = testing::dispatch(*devices().shared, devices().ports, name, args);
  // An unresolved call's sentence is put in the body behind a "rejected: " prefix, so the tests
  // compare every outcome as a single string.
  if (!a.resolved) a.reply.body = "rejected: " + a.sentence;
  return a;
}

std::string body(const std::string& name, const std::string& args = "{}") { return call(name, args).reply.body; }

TEST(DeviceCommands, VolumeLevelsThatAreNotWholeNumbersAreRefusedBeforeAnything) {
  EXPECT_EQ(body("set_system_volume", R"({"level":42.5})"),
            "rejected: invalid args `level` for command `set_system_volume`: invalid type: floating point `42.5`, "
            "expected u32");
  // A negative number fails the same unsigned check as a fraction does. Both are refused while the
  // arguments are read, so no audio call is made and no own change is noted.
  EXPECT_EQ(body("set_system_volume", R"({"level":-1})"),
            "rejected: invalid args `level` for command `set_system_volume`: invalid value: integer `-1`, expected u32");
  EXPECT_TRUE(devices().audio->calls.empty());
  EXPECT_FALSE(own_change_slot().suppressed(OwnChangeKind::Volume, std::chrono::steady_clock::now()));
}

TEST(DeviceCommands, AudioCommandsAnswerBools) {
  devices().audio->speaker_muted = true;
  EXPECT_EQ(body("speaker_muted"), "true");
  EXPECT_EQ(body("mic_muted"), "false");
  EXPECT_EQ(body("toggle_mic"), "true");
  EXPECT_EQ(body("toggle_system_mute"), "false");
  // One of the toggles above noted a volume change, which the refused calls of the previous test
  // did not.
  EXPECT_TRUE(own_change_slot().suppressed(OwnChangeKind::Volume, std::chrono::steady_clock::now()));
  // A level of 250 is clamped, so the fake is set to its full scalar of 1.0.
  EXPECT_EQ(body("set_system_volume", R"({"level":250})"), "true");
  EXPECT_FLOAT_EQ(devices().audio->volume, 1.0f);
}

TEST(DeviceCommands, QuickStateCarriesVolumeMuteAndBrightness) {
  devices().audio->volume = 0.125f;
  devices().audio->speaker_muted = false;
  // A volume of 0.125 reads as 12.5 percent and rounds to 13.
  EXPECT_EQ(body("quick_state"), R"({"volume":13,"muted":false,"brightness":40})");
}

TEST(DeviceCommands, SetBrightnessQueuesTheClampedLevelAndAnswersAtOnce) {
  // A level of 150 is clamped to the panel's 100, and the answer is null at once because the write
  // is left to the brightness worker.
  EXPECT_EQ(body("set_brightness", R"({"level":150})"), "null");
  EXPECT_TRUE(own_change_slot().suppressed(OwnChangeKind::Brightness, std::chrono::steady_clock::now()));
  // The worker applies the set on its own thread; a reading in the same batch still sees 40.
  testing::wait_until([] { return devices().backlight->level("panel") == 100; }, std::chrono::seconds(60),
                      std::chrono::milliseconds(5));
  // There is exactly one write, and it carries the clamped value.
  EXPECT_EQ(devices().backlight->writes(), std::vector<std::string>{"panel=100"});
  EXPECT_EQ(body("quick_state"), R"({"volume":13,"muted":false,"brightness":100})");
}

TEST(DeviceCommands, BluetoothWithoutAStackIsUnsupported) {
  // Devices gives the ports no Bluetooth stack, so the reply is the fixed unsupported shape.
  EXPECT_EQ(body("bluetooth_devices"), R"({"supported":false,"radioOn":false,"devices":[]})");
}

TEST(DeviceCommands, SetOsdStartsTheWatcherOnceAndRefusesNonBooleans) {
  EXPECT_EQ(body("set_osd", R"({"enabled":"yes"})"),
            R"(rejected: invalid args `enabled` for command `set_osd`: invalid type: string "yes", expected a boolean)");
  // A refused call does not start the watcher, and once the watcher has started, disabling leaves
  // started() true.
  EXPECT_FALSE(osd_watcher(devices().ports).started());
  EXPECT_EQ(body("set_osd", R"({"enabled":true})"), "null");
  EXPECT_EQ(body("set_osd", R"({"enabled":false})"), "null");
  EXPECT_TRUE(osd_watcher(devices().ports).started());
}

TEST(DeviceCommands, AutostartWritesTheRunningExecutable) {
  testing::TempDir config;
  // The entry is written under the temporary config folder instead of the user's own.
  testing::ScopedEnv env("XDG_CONFIG_HOME", config.path().c_str());
  const auto entry = config.path() / "autostart" / "Quorvel.desktop";
  EXPECT_EQ(body("set_autostart", R"({"enabled":true})"), "true");
  EXPECT_EQ(read_file(entry).value_or(""), autostart_entry(std::filesystem::read_symlink("/proc/self/exe").string()));
  EXPECT_EQ(body("set_autostart", R"({"enabled":false})"), "true");
  // A second disable finds no entry to remove, so it answers false.
  EXPECT_EQ(body("set_autostart", R"({"enabled":false})"), "false");
}

}  // namespace
}  // namespace quorvel

// The Linux brightness adapters: backlights read from a fixture sysfs folder and set through a
// dbusmock logind whose SetBrightness writes that folder, and the XRandR displays of an Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatcher.hpp"
#include "brightness/backend.hpp"
#include "brightness/gamma.hpp"
#include "common/clock.hpp"
#include "common/files.hpp"
#include "fakes/fake_audio.hpp"
#include "fakes/fake_brightness.hpp"
#include "fakes/recording_reply.hpp"
#include "platform/linux/backlight_logind.hpp"
#include "platform/linux/ddc_ddcutil.hpp"
#include "platform/linux/gamma_xrandr.hpp"
#include "support/private_bus.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
// Xlib last: its macros clash with the headers above.
#include <X11/extensions/Xrandr.h>

#include "support/private_x.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::run_command;
using testing::spawn_process;
using testing::stop_process;
using testing::wait_until;

// Creates the parent folders first, so a fixture file can sit at any depth; the ofstream truncates
// an existing file, so calling this again on the same path replaces its text.
void put(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// The adapter is built before any bus exists, so its first write must fail; a private system bus
// with a dbusmock logind is then started at the same address, and the second write goes through
// it.
TEST(LogindBacklight, ReadsSysfsAndSetsThroughTheSession) {
  testing::TempDir dir;
  const auto sysfs = dir.path() / "backlight";
  put(sysfs / "intel_backlight" / "brightness", "300\n");
  put(sysfs / "intel_backlight" / "max_brightness", "1200\n");
  // "x" is not a number, so this device's level cannot be read although both of its files exist.
  put(sysfs / "broken" / "brightness", "x\n");
  put(sysfs / "broken" / "max_brightness", "100\n");
  // The address names a socket file in the temp folder that nothing listens on until PrivateBus
  // starts on that same path.
  const std::string address = "unix:path=" + (dir.path() / "system_bus").string();
  testing::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
  // The session id set here is the one added to the mock below, whose object path ends in the same
  // id.
  testing::ScopedEnv session("XDG_SESSION_ID", "c7");
  auto backlight = linux_impl::make_logind_backlight(sysfs);

  // The device whose brightness does not parse is left out of the list rather than shown as a
  // control.
  EXPECT_EQ(backlight->devices(), (std::vector<std::string>{"intel_backlight"})) << "an unreadable one is no control";
  auto level = backlight->read("intel_backlight");
  ASSERT_TRUE(level);
  EXPECT_EQ(level->current, 300u);
  EXPECT_EQ(level->maximum, 1200u);
  EXPECT_FALSE(backlight->read("broken"));
  // The relative path resolves to a real device folder, yet it is refused because it is not a
  // single folder name.
  EXPECT_FALSE(backlight->read("../backlight/intel_backlight")) << "a name is one folder, nothing else";
  // Nothing listens on the bus address yet, so the write fails while the sysfs files stay
  // unchanged.
  EXPECT_FALSE(backlight->write("intel_backlight", 600)) << "no logind yet";

  testing::PrivateBus daemon(dir.path() / "system_bus");
  ASSERT_TRUE(daemon.started());
  const pid_t mock = spawn_process({"/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"});
  const std::string session_path = "/org/freedesktop/login1/session/c7";
  // Retries AddSession until the freshly spawned mock has claimed its name on the bus and answers
  // with exit status 0.
  const bool added = wait_until([&] {
    return run_command({"gdbus", "call", "--system", "--dest", "org.freedesktop.login1", "--object-path",
                "/org/freedesktop/login1", "--method", "org.freedesktop.DBus.Mock.AddSession", "c7", "seat0", "1000",
                "user", "true"}) == 0;
  });
  // Stays false if the mock never came up, so the process and bus are still stopped before the
  // assertions below can return early.
  bool set = false;
  if (added) {
    // logind writes the device's brightness file; the mock does the same in the fixture folder.
    const std::string code = "open('" + sysfs.string() + "/' + args[1] + '/brightness', 'w').write(str(args[2]))";
    ASSERT_EQ(run_command({"gdbus", "call", "--system", "--dest", "org.freedesktop.login1", "--object-path", session_path,
                   "--method", "org.freedesktop.DBus.Mock.AddMethod", "org.freedesktop.login1.Session",
                   "SetBrightness", "ssu", "", code}),
              0);
    // The file changes to 600 only if this call reaches the mock's SetBrightness on the session
    // object.
    set = backlight->write("intel_backlight", 600);
  }
  // The mock and the bus are stopped before any ASSERT, because a failed ASSERT returns from the
  // test and would leave them running.
  stop_process(mock);
  daemon.stop();
  ASSERT_TRUE(added) << "the logind mock did not come up";
  EXPECT_TRUE(set);
  // The read goes to the sysfs file, not to the bus, so it still works after the bus is gone and
  // shows what the mock wrote.
  EXPECT_EQ(backlight->read("intel_backlight")->current, 600u);
}

// A backlight folder as the kernel lays it out: brightness, max_brightness, type, and a link to
// the device it belongs to.
void add_backlight(const std::filesystem::path& root, const std::string& name, const std::string& type,
                   const std::string& levels, const std::string& parent) {
  // Each interface lives under root/class/<name>, and its device link points into
  // root/devices/<parent>; two interfaces with the same parent therefore belong to one panel.
  const auto dir = root / "class" / name;
  // levels is "current/max": "600/1200" writes 600 to brightness and 1200 to max_brightness.
  put(dir / "brightness", levels.substr(0, levels.find('/')) + "\n");
  put(dir / "max_brightness", levels.substr(levels.find('/') + 1) + "\n");
  // An empty type writes no type file, which models an interface of a type the kernel does not
  // list.
  if (!type.empty()) put(dir / "type", type + "\n");
  std::filesystem::create_directories(root / "devices" / parent);
  // create_directory_symlink throws if the link already exists, so a name may appear only once per
  // case.
  std::filesystem::create_directory_symlink(root / "devices" / parent, dir / "device");
}

TEST(LogindBacklight, OneInterfacePerPanelInTheKernelsOrderOfPreference) {
  struct Entry {
    const char* name;
    const char* type;
    const char* levels;
    const char* parent;
  };
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::vector<std::string> chosen;
  };
  // Each case lists interfaces in any order and the names expected from devices(); "7/0" gives a
  // max_brightness of 0, which makes the firmware interface unreadable.
  const std::vector<Case> cases = {
      {"firmware before raw, whatever the names",
       {{"acpi_video0", "firmware", "7/7", "LNXVIDEO:00"}, {"intel_backlight", "raw", "600/1200", "card0-eDP-1"}},
       {"acpi_video0"}},
      {"platform before raw",
       {{"amdgpu_bl0", "raw", "40/255", "card0-eDP-1"}, {"thinkpad_screen", "platform", "5/15", "thinkpad_acpi"}},
       {"thinkpad_screen"}},
      {"firmware before platform", {{"a_platform", "platform", "1/2", "x"}, {"z_firmware", "firmware", "1/2", "y"}}, {"z_firmware"}},
      {"an unreadable preferred one gives way",
       {{"acpi_video0", "firmware", "7/0", "LNXVIDEO:00"}, {"intel_backlight", "raw", "600/1200", "card0-eDP-1"}},
       {"intel_backlight"}},
      {"two raw interfaces of two panels both stay",
       {{"card1-eDP-2-backlight", "raw", "10/100", "card1-eDP-2"}, {"intel_backlight", "raw", "600/1200", "card0-eDP-1"}},
       {"card1-eDP-2-backlight", "intel_backlight"}},
      {"two raw interfaces of one panel: the first",
       {{"b_bl", "raw", "1/9", "card0-eDP-1"}, {"a_bl", "raw", "1/9", "card0-eDP-1"}},
       {"a_bl"}},
      {"a type the kernel does not list comes last", {{"odd", "", "3/9", "p"}, {"raw_one", "raw", "3/9", "q"}}, {"raw_one"}},
      {"nothing", {}, {}},
  };
  // Each case gets its own TempDir, so no case sees another's folders.
  for (const Case& c : cases) {
    testing::TempDir dir;
    std::filesystem::create_directories(dir.path() / "class");
    for (const Entry& e : c.entries) add_backlight(dir.path(), e.name, e.type, e.levels, e.parent);
    // The adapter is given the class folder; the device links lead out of it into the sibling
    // devices folder.
    auto backlight = linux_impl::make_logind_backlight(dir.path() / "class");
    EXPECT_EQ(backlight->devices(), c.chosen) << c.what;
  }
}

TEST(XRandrGamma, ListsTheActiveOutputsOfTheScreen) {
  // Derives the display number from the pid so that parallel test processes rarely collide: pid
  // 12345 gives 12345 % 800 = 345, so ":445"; the result always falls between :100 and :899.
  const std::string display = ":" + std::to_string(100 + ::getpid() % 800);
  const pid_t xvfb = spawn_process({"Xvfb", display, "-screen", "0", "800x600x24", "-nolisten", "tcp"});
  ASSERT_GT(xvfb, 0);
  auto gamma = linux_impl::make_xrandr_gamma(display);
  std::vector<ActiveDisplay> displays;
  // Polls until Xvfb accepts connections and lists an output; the assignment inside the lambda
  // keeps the last list it read.
  wait_until([&] { return !(displays = gamma->active_displays()).empty(); });
  // A two-entry ramp for an output name that does not exist must be refused.
  const bool unknown_refused = !gamma->write_ramp("no-such-output", GammaRamp{{0, 65535}, {0, 65535}, {0, 65535}});
  // Xvfb is stopped before any ASSERT, and the last check depends on it being gone.
  stop_process(xvfb);
  ASSERT_EQ(displays.size(), 1u);
  // Xvfb's single output is called "screen", which is not a built-in connector name.
  EXPECT_EQ(displays[0].name, "screen");
  EXPECT_FALSE(displays[0].internal);
  EXPECT_TRUE(unknown_refused);
  EXPECT_TRUE(gamma->active_displays().empty()) << "no X server: nothing to dim";
}

// What a display driver does when it sets a CRTC up: give it the identity ramp.
void install_driver_ramp(const std::string& name) {
  // Opens its own connection, separate from the adapter's.
  Display* x = XOpenDisplay(name.c_str());
  ASSERT_TRUE(x);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
  // Only the first CRTC is used; a failed ASSERT returns from this helper, not from the test that
  // calls it.
  ASSERT_TRUE(resources && resources->ncrtc > 0);
  const RRCrtc crtc = resources->crtcs[0];
  // The size comes from the server, so the identity ramp matches the length the CRTC expects.
  const int size = XRRGetCrtcGammaSize(x, crtc);
  XRRCrtcGamma* gamma = XRRAllocGamma(size);
  const GammaRamp identity = identity_gamma_ramp(static_cast<std::size_t>(size));
  std::copy(identity.red.begin(), identity.red.end(), gamma->red);
  std::copy(identity.green.begin(), identity.green.end(), gamma->green);
  std::copy(identity.blue.begin(), identity.blue.end(), gamma->blue);
  XRRSetCrtcGamma(x, crtc, gamma);
  XRRFreeGamma(gamma);
  XRRFreeScreenResources(resources);
  // XCloseDisplay flushes the pending gamma request before the connection closes, so the ramp is
  // in place once this returns.
  XCloseDisplay(x);
}

// Xvfb keeps a ramp it is given but applies none: its CRTC starts with an all-zero ramp that no
// driver set up. Dimming it must be refused at every step, not reported as done.
TEST(XRandrGamma, ADisplayWithoutGammaRefusesEveryRampUntilADriverSetsOneUp) {
  testing::PrivateX x;
  ASSERT_TRUE(x.started());
  testing::TempDir dir;
  auto gamma = linux_impl::make_xrandr_gamma(x.display());
  SavedGammaRamps saved;
  // The marker file is checked below: it must appear only after a dim has succeeded.
  const GammaDimmer dimmer{*gamma, saved, dir.path() / "Quorvel" / "dimmed"};

  const std::vector<ActiveDisplay> listed = gamma->active_displays();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0].dimmable);
  // read_ramp gives nothing for the all-zero ramp, so no restore can ever write zeros back.
  EXPECT_FALSE(gamma->read_ramp("screen")) << "an all-zero ramp is not one to restore";
  EXPECT_FALSE(gamma->write_ramp("screen", scale_gamma_ramp(identity_gamma_ramp(), 0.58)));
  EXPECT_FALSE(dim_display_gamma(dimmer, "screen", 40));
  EXPECT_FALSE(std::filesystem::exists(dimmer.marker)) << "nothing was dimmed";

  // After the identity ramp is set, the same CRTC must be reported as dimmable.
  install_driver_ramp(x.display());
  EXPECT_TRUE(gamma->active_displays().at(0).dimmable);
  const GammaRamp darker = scale_gamma_ramp(identity_gamma_ramp(), 0.58);
  EXPECT_TRUE(gamma->write_ramp("screen", darker));
  EXPECT_EQ(gamma->read_ramp("screen"), darker) << "the ramp read back is the one written";
  // A store of its own, unrelated to the one used by the refused attempt.
  SavedGammaRamps fresh;
  EXPECT_TRUE(dim_display_gamma(GammaDimmer{*gamma, fresh, dimmer.marker}, "screen", 40));
  // Dimming scales the ramp currently on the CRTC (darker), not the identity ramp.
  EXPECT_EQ(gamma->read_ramp("screen"), scale_gamma_ramp(darker, dimming_factor(40)));
  EXPECT_TRUE(std::filesystem::exists(dimmer.marker));
}

// Reaches the real gamma control until closed, then answers as a machine without displays. The
// brightness worker is process-wide and outlives the test's X server: Xlib ends the process when a
// server dies under one of its calls, so the worker must be off that server before it is stopped.
class ClosableGamma final : public GammaControl {
 public:
  explicit ClosableGamma(std::shared_ptr<GammaControl> real) : real_(std::move(real)) {}
  // Takes the same mutex as every call, so close waits for a call already in progress to return
  // before it drops the adapter.
  void close() {
    std::lock_guard lock(mutex_);
    real_.reset();
  }
  std::vector<ActiveDisplay> active_displays() override {
    std::lock_guard lock(mutex_);
    return real_ ? real_->active_displays() : std::vector<ActiveDisplay>{};
  }
  std::optional<GammaRamp> read_ramp(const std::string& display) override {
    std::lock_guard lock(mutex_);
    return real_ ? real_->read_ramp(display) : std::nullopt;
  }
  bool write_ramp(const std::string& display, const GammaRamp& ramp) override {
    std::lock_guard lock(mutex_);
    // The && short-circuits, so no call reaches the adapter once it has been closed.
    return real_ && real_->write_ramp(display, ramp);
  }

 private:
  // Guards real_ and serialises every call that goes through it.
  std::mutex mutex_;
  std::shared_ptr<GammaControl> real_;
};

// Where no path can set the brightness, the quick controls must say so (null disables the slider)
// instead of showing 100 % for a slider that does nothing. The brightness worker is process-wide:
// no other test in this program uses it.
TEST(XRandrGamma, QuickStateHasNoBrightnessWhereNothingCanSetIt) {
  testing::PrivateX x;
  ASSERT_TRUE(x.started());
  const auto gamma = std::make_shared<ClosableGamma>(linux_impl::make_xrandr_gamma(x.display()));
  // Declared after x, so it is destroyed first: the adapter is closed before PrivateX stops the
  // server.
  struct CloseFirst {
    ClosableGamma& gamma;
    ~CloseFirst() { gamma.close(); }
  } close_before_the_server_stops{*gamma};
  testing::TempDir data;
  // Points the data folder at the temp folder, where the test looks for the dimmed marker at the
  // end.
  testing::ScopedEnv appdata("APPDATA", data.path().c_str());
  auto [sender, receiver] = MediaChannel::make();
  Shared shared(sender, std::chrono::steady_clock::now());
  Ports ports;
  ports.clock = &system_clock();
  ports.audio = std::make_shared<testing::FakeAudio>();
  ports.gamma = gamma;
  const auto quick_state = [&] { return testing::dispatch(shared, ports, "quick_state", "{}").reply.body; };

  // Xvfb's CRTC has no driver ramp (see the test above) and no backlight or DDC path is given, so
  // brightness is null.
  EXPECT_EQ(quick_state(), R"({"volume":50,"muted":false,"brightness":null})");
  // set_brightness answers null, and the state read afterwards shows the set went nowhere.
  EXPECT_EQ(testing::dispatch(shared, ports, "set_brightness", R"({"level":40})").reply.body, "null");
  EXPECT_EQ(quick_state(), R"({"volume":50,"muted":false,"brightness":null})") << "the set was taken nowhere";
  EXPECT_FALSE(std::filesystem::exists(data.path() / "Quorvel" / "dimmed"));
}

// The real libddcutil adapter. A machine without I2C buses (CI, containers, virtual machines) has
// no DDC/CI monitor: the backend then dims its displays in software.
TEST(Libddcutil, WithoutDdcMonitorsTheDisplaysAreDimmedInstead) {
  bool i2c = false;
  std::error_code ec;
  // The error_code turns a missing or unreadable /dev into no entries instead of an exception;
  // rfind(..., 0) == 0 tests for the "i2c-" prefix.
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec))
    i2c = i2c || entry.path().filename().string().rfind("i2c-", 0) == 0;
  auto ddc = linux_impl::make_ddc_control(linux_impl::make_libddcutil());
  const std::vector<DdcMonitor> monitors = ddc->monitors();
  // monitors() is called before the skip, so the skip message can report how many were found.
  if (i2c) GTEST_SKIP() << "this machine has I2C buses: " << monitors.size() << " DDC/CI monitor(s) found";
  EXPECT_TRUE(monitors.empty());
  EXPECT_FALSE(ddc->read("i2c-0"));

  testing::TempDir dir;
  auto gamma = std::make_shared<testing::FakeGamma>();
  // A single external display, named HDMI-1, is the only gamma target the backend can use.
  gamma->displays = {{"HDMI-1", false, std::vector<std::uint8_t>(128, 1)}};
  SavedGammaRamps saved;
  LastGammaPercent last;
  auto backend = open_brightness_backend({nullptr, gamma, ddc, &saved, &last, dir.path() / "dimmed"});
  EXPECT_TRUE(backend->devices.empty());
  EXPECT_EQ(backend->gamma_targets, std::vector<std::string>{"HDMI-1"});
  // With no DDC monitor, the set goes to that gamma target, and the following get reads 40 back.
  EXPECT_TRUE(backend->set_brightness_percent(40));
  EXPECT_EQ(backend->get_brightness_percent(), 40u);
}

TEST(XRandrGamma, BuiltInPanelsByConnectorName) {
  for (const char* name : {"eDP-1", "eDP1", "LVDS-1", "DSI-1"}) EXPECT_TRUE(linux_impl::is_internal_output(name)) << name;
  for (const char* name : {"HDMI-1", "DP-1", "screen", "VGA-1", "XWAYLAND0"})
    EXPECT_FALSE(linux_impl::is_internal_output(name)) << name;
}

}  // namespace
}  // namespace quorvel

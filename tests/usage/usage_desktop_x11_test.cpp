// The tracker against a real X server: Xvfb with openbox, a real window in front, the real
// desktop and process adapters, and a real database file. Ticks are driven by hand.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/linux/processes_linux.hpp"
#include "platform/linux/x11_desktop.hpp"
#include "support/temp_dir.hpp"
#include "usage/usage_fakes.hpp"
#include "usage/usage_tracker.hpp"

// Last: it brings Xlib, whose macros (None, Status) clash with the headers above.
#include <X11/Xutil.h>

#include "support/private_x.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

using testing::ChildProcess;

// Polls `ready` every 20 ms for a while: windows come to the front at their own pace, which on a
// loaded machine can be many seconds.
template <class Fn>
bool wait_for(Fn ready, std::chrono::milliseconds limit = 60s) {
  return testing::wait_until(ready, limit, 20ms);
}

std::optional<std::uint32_t> front_pid(DesktopConnector& connector) {
  auto desktop = connector.connect();
  if (!desktop) return std::nullopt;
  auto front = desktop->foreground_window();
  return front ? std::optional<std::uint32_t>(front->pid) : std::nullopt;
}

// Waits until the window of `pid` (found by its class) is the active one. A window mapped while
// openbox is still starting is managed without focus, so it is activated the way a pager would.
bool bring_to_front(DesktopConnector& connector, pid_t pid, const std::string& window_class = "UsageTestWindow") {
  const auto in_front = [&] { return front_pid(connector) == static_cast<std::uint32_t>(pid); };
  if (wait_for(in_front, 1s)) return true;
  testing::run_command({"xdotool", "search", "--sync", "--class", window_class, "windowactivate", "--sync"});
  return wait_for(in_front);
}

class DesktopX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    x_ = std::make_unique<testing::PrivateX>();
    ASSERT_TRUE(x_->started()) << "Xvfb did not start";
    display_ = x_->display();
    env_display_ = std::make_unique<testing::ScopedEnv>("DISPLAY", display_.c_str());
    ASSERT_TRUE(x_->start_window_manager()) << "openbox did not start";
    connector_ = make_x11_desktop_connector(display_);
  }

  std::string display_;
  std::unique_ptr<testing::PrivateX> x_;
  std::unique_ptr<testing::ScopedEnv> env_display_;
  std::shared_ptr<DesktopConnector> connector_;
};

TEST_F(DesktopX11, TrackerRecordsTheWindowInFront) {
  // A desktop entry for the test window, so the display name comes from its Name.
  testing::TempDir dir;
  const std::string window_exe = std::filesystem::canonical("/proc/self/exe").parent_path() / "usage_test_window";
  std::filesystem::create_directories(dir.path() / "share" / "applications");
  std::ofstream(dir.path() / "share" / "applications" / "usage-probe.desktop")
      << "[Desktop Entry]\nType=Application\nName=Usage Probe\nExec=" << window_exe << " %U\n";
  testing::ScopedEnv data_dirs("XDG_DATA_DIRS", (dir.path() / "share").c_str());
  testing::ScopedEnv data_home("XDG_DATA_HOME", (dir.path() / "home").c_str());
  testing::ScopedEnv no_logind("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");

  ChildProcess window({window_exe, "probe"}, ChildProcess::Output::kInherit);
  ASSERT_TRUE(bring_to_front(*connector_, window.pid())) << "the test window did not come to the front";

  testing::FakeUsageTime time;
  testing::TestStore t(dir.path(), time);
  auto processes = make_linux_processes();
  auto desktop = connector_->connect();
  ASSERT_TRUE(desktop);
  EXPECT_LT(desktop->idle_seconds(), 60u);
  EXPECT_FALSE(desktop->session_locked());

  ForegroundMemory memory;
  const DesktopObserver observe = [&] { return observe_desktop(*desktop, *processes, memory); };
  const std::int64_t start = time.now;
  for (int tick = 0; tick < 3; ++tick, time.now += 2) usage_tracker_tick(t.slot, observe);

  EXPECT_EQ(testing::query_text(t.path, "SELECT app_id, started_at - " + std::to_string(start) + ", duration_seconds FROM sessions"),
            "usage_test_window|0|4");
  EXPECT_EQ(testing::query_text(t.path, "SELECT name, process_name, category FROM apps"), "Usage Probe|usage_test_window|Other");
}

TEST_F(DesktopX11, AWindowWithoutItsPidIsCreditedToItsOwnProcess) {
  // xmessage (Xt) never sets _NET_WM_PID; the X server still knows which process drew it.
  testing::TempDir dir;
  testing::ScopedEnv no_logind("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
  const std::string window_exe = std::filesystem::canonical("/proc/self/exe").parent_path() / "usage_test_window";
  ChildProcess window({window_exe, "probe"}, ChildProcess::Output::kInherit);
  ASSERT_TRUE(bring_to_front(*connector_, window.pid()));

  testing::FakeUsageTime time;
  testing::TestStore t(dir.path(), time);
  auto processes = make_linux_processes();
  auto desktop = connector_->connect();
  ASSERT_TRUE(desktop);
  ForegroundMemory memory;
  const DesktopObserver observe = [&] { return observe_desktop(*desktop, *processes, memory); };
  const std::int64_t start = time.now;
  for (int tick = 0; tick < 2; ++tick, time.now += 2) usage_tracker_tick(t.slot, observe);

  ChildProcess message({"xmessage", "-name", "probe-message", "Screen time"}, ChildProcess::Output::kInherit);
  ASSERT_TRUE(bring_to_front(*connector_, message.pid(), "Xmessage")) << "xmessage is not known to be in front";
  for (int tick = 0; tick < 3; ++tick, time.now += 2) usage_tracker_tick(t.slot, observe);

  EXPECT_EQ(testing::query_text(t.path, "SELECT app_id, started_at - " + std::to_string(start) +
                                            ", duration_seconds FROM sessions ORDER BY started_at"),
            "usage_test_window|0|4\nxmessage|4|4");
}

// A top-level window of this process, standing in for the notch: the desktop knows it for this
// program's own.
class NotchStandIn {
 public:
  explicit NotchStandIn(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 400, 0, 300, 60, 0, 0, 0);
    XStoreName(display_, window_, "Quorvel");
    XClassHint hint{const_cast<char*>("quorvel"), const_cast<char*>("Quorvel")};
    XSetClassHint(display_, window_, &hint);
    const long pid = static_cast<long>(getpid());
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), 6 /* XA_CARDINAL */, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XMapRaised(display_, window_);
    XSync(display_, False);
  }
  ~NotchStandIn() {
    if (display_) XCloseDisplay(display_);
  }
  std::string id() const { return std::to_string(window_); }

 private:
  Display* display_;
  Window window_ = 0;
};

// The user clicked into the panel, so the notch is the active window, and then the window in front
// before it leaves the screen: its session ends at the next tick, and the time after is nobody's.
TEST_F(DesktopX11, WhileTheNotchIsActiveTheWindowBehindItCountsOnlyWhileItIsOnTheScreen) {
  testing::ScopedEnv no_logind("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
  const std::string window_exe = std::filesystem::canonical("/proc/self/exe").parent_path() / "usage_test_window";
  struct Case {
    const char* name;
    // Takes the window `id` of process `window` off the screen; true once the X server or the window
    // manager shows that.
    std::function<bool(std::unique_ptr<ChildProcess>& window, const std::string& id)> leave;
  };
  const Case cases[] = {
      {"closed",
       [](auto& window, const std::string& id) {
         window.reset();
         return wait_for([&] { return testing::run_command({"xwininfo", "-id", id}) != 0; });
       }},
      {"minimised",
       [](auto&, const std::string& id) {
         testing::run_command({"xdotool", "windowminimize", "--sync", id});
         return wait_for([&] {
           return testing::run_capture({"xprop", "-id", id, "_NET_WM_STATE"}).second.find("_NET_WM_STATE_HIDDEN") !=
                  std::string::npos;
         });
       }},
      {"moved to another desktop",
       [](auto&, const std::string& id) {
         testing::run_command({"xdotool", "set_desktop_for_window", id, "1"});
         return wait_for([&] {
           return testing::run_capture({"xdotool", "get_desktop_for_window", id}).second == "1\n";
         });
       }},
  };
  for (const Case& c : cases) {
    auto window =
        std::make_unique<ChildProcess>(std::vector<std::string>{window_exe, c.name}, ChildProcess::Output::kInherit);
    ASSERT_TRUE(bring_to_front(*connector_, window->pid())) << c.name;
    testing::TempDir dir;
    testing::FakeUsageTime time;
    testing::TestStore t(dir.path(), time);
    auto processes = make_linux_processes();
    auto desktop = connector_->connect();
    ASSERT_TRUE(desktop);
    const std::string id = std::to_string(desktop->foreground_window()->id);
    ForegroundMemory memory;
    const DesktopObserver observe = [&] { return observe_desktop(*desktop, *processes, memory); };
    const std::int64_t start = time.now;
    for (int tick = 0; tick < 2; ++tick, time.now += 2) usage_tracker_tick(t.slot, observe);

    NotchStandIn notch(display_);
    testing::run_command({"xdotool", "windowactivate", "--sync", notch.id()});
    ASSERT_TRUE(wait_for([&] { return front_pid(*connector_) == static_cast<std::uint32_t>(getpid()); })) << c.name;
    for (int tick = 0; tick < 2; ++tick, time.now += 2) usage_tracker_tick(t.slot, observe);
    ASSERT_TRUE(c.leave(window, id)) << c.name;
    for (int tick = 0; tick < 4; ++tick, time.now += 2) usage_tracker_tick(t.slot, observe);

    EXPECT_EQ(testing::query_text(
                  t.path, "SELECT app_id, started_at - " + std::to_string(start) + ", duration_seconds FROM sessions"),
              "usage_test_window|0|8")
        << c.name;
  }
}

TEST_F(DesktopX11, TheScreenSaverCountsAsTheLockScreen) {
  auto desktop = connector_->connect();
  ASSERT_TRUE(desktop);
  testing::ScopedEnv no_logind("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
  EXPECT_FALSE(desktop->session_locked());
  Display* d = XOpenDisplay(display_.c_str());
  ASSERT_TRUE(d);
  XForceScreenSaver(d, ScreenSaverActive);
  XSync(d, False);
  EXPECT_TRUE(desktop->session_locked());
  XForceScreenSaver(d, ScreenSaverReset);
  XSync(d, False);
  EXPECT_FALSE(desktop->session_locked());
  XCloseDisplay(d);
}

TEST_F(DesktopX11, AnActiveWindowThatIsGoneIsNoSample) {
  // The active window can vanish between two reads, and the window manager names it on the root
  // for a while after. Xlib's default error handler would end the process; ours gives "no process".
  // The X server would still name the client that made the window, or a newer client that has
  // taken over its client slot: neither shows that window any more.
  x_->stop_window_manager();
  const std::unique_ptr<Display, int (*)(Display*)> connection(XOpenDisplay(display_.c_str()), XCloseDisplay);
  ASSERT_TRUE(connection);
  Display* d = connection.get();
  struct Case {
    const char* name;
    std::function<Window()> gone_window;
  };
  const Case cases[] = {
      {"of no client", [] { return static_cast<Window>(0x3a0000f); }},
      {"destroyed, its client still connected",
       [&] {
         const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
         XDestroyWindow(d, w);
         return w;
       }},
  };
  auto desktop = connector_->connect();
  ASSERT_TRUE(desktop);
  auto processes = make_linux_processes();
  for (const Case& c : cases) {
    const long gone = static_cast<long>(c.gone_window());
    XChangeProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 33 /* XA_WINDOW */, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&gone), 1);
    XSync(d, False);

    const auto front = desktop->foreground_window();
    ASSERT_TRUE(front) << c.name;
    EXPECT_EQ(front->id, static_cast<std::uint64_t>(gone)) << c.name;
    EXPECT_EQ(front->pid, 0u) << c.name;
    EXPECT_FALSE(take_foreground_sample(*desktop, *processes)) << c.name;
  }
}

}  // namespace
}  // namespace quorvel

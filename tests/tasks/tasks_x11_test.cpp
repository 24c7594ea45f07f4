// The running applications against Xvfb with openbox: the window manager's client list, topmost
// first, with each window's process and title.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/linux/tasks_procfs.hpp"
#include "platform/linux/x11_desktop.hpp"
#include "support/temp_dir.hpp"
#include "tasks/running_apps.hpp"

// Last: it brings Xlib, whose macros (None, Status) clash with the headers above.
#include "support/private_x.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

using testing::ChildProcess;

// Windows come up at the window manager's pace: polled every 20 ms for up to a minute.
template <class Fn>
bool wait_for(Fn ready) {
  return testing::wait_until(ready, 60s, 20ms);
}

// The number of clients openbox lists; -1 while it has not published the list yet.
long client_count(const std::string& name) {
  Display* d = XOpenDisplay(name.c_str());
  if (!d) return -1;
  std::vector<Window> clients;
  const long count = testing::x_client_list(d, clients) ? static_cast<long>(clients.size()) : -1;
  XCloseDisplay(d);
  return count;
}

// Xvfb with openbox on it, and $DISPLAY naming it, for each test.
class TasksX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.started()) << "Xvfb did not start";
    display = x_.display();
    env_display_ = std::make_unique<testing::ScopedEnv>("DISPLAY", display.c_str());
    ASSERT_TRUE(x_.start_window_manager()) << "openbox did not start";
  }

  // Waits until openbox lists `count` clients; when it does not, says what was running.
  ::testing::AssertionResult clients_listed(long count, const ChildProcess& window) {
    if (wait_for([&] { return client_count(display) == count; })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "openbox lists " << client_count(display) << " clients, not " << count
                                         << "; the window's process " << (window.running() ? "runs" : "has ended")
                                         << ", openbox " << (x_.window_manager_running() ? "runs" : "has ended");
  }

  testing::PrivateX x_;
  std::string display;
  std::unique_ptr<testing::ScopedEnv> env_display_;
};

TEST_F(TasksX11, WindowsTopmostFirstWithTheirProcesses) {

  ChildProcess first({TEST_WINDOW_PATH, "  Report.odt - LibreOffice  "}, ChildProcess::Output::kInherit);
  ASSERT_GT(first.pid(), 0) << "the test window could not be started";
  ASSERT_TRUE(clients_listed(1, first));
  ChildProcess second({TEST_WINDOW_PATH, "Terminal"}, ChildProcess::Output::kInherit);
  ASSERT_GT(second.pid(), 0) << "the test window could not be started";
  ASSERT_TRUE(clients_listed(2, second));

  const auto tasks = make_linux_task_list("/", make_x11_desktop_connector(display));
  std::vector<TopLevelWindow> windows;
  ASSERT_TRUE(wait_for([&] {
    windows = tasks->top_level_windows();
    return windows.size() == 2 && windows[0].pid == static_cast<std::uint32_t>(second.pid());
  })) << "the later window is not listed on top";
  EXPECT_EQ(windows[0].title, "Terminal");
  EXPECT_EQ(windows[1].pid, static_cast<std::uint32_t>(first.pid()));
  EXPECT_EQ(windows[1].title, "  Report.odt - LibreOffice  ");

  const auto apps = running_apps(*tasks);
  ASSERT_EQ(apps.size(), 2u);
  for (const RunningApp& app : apps) {
    EXPECT_EQ(app.name, "usage_test_window");
    EXPECT_GT(app.memory_mb, 0u);
  }
  EXPECT_TRUE(apps[0].title == "Report.odt - LibreOffice" || apps[1].title == "Report.odt - LibreOffice");
}

TEST_F(TasksX11, AWindowThatDoesNotNameItsProcessIsListed) {

  // xmessage sets no _NET_WM_PID; its process comes from the X server.
  ChildProcess message({"xmessage", "Listed"}, ChildProcess::Output::kInherit);
  ASSERT_GT(message.pid(), 0) << "xmessage could not be started";
  ASSERT_TRUE(clients_listed(1, message));
  const auto tasks = make_linux_task_list("/", make_x11_desktop_connector(display));
  const auto apps = running_apps(*tasks);
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0].pid, static_cast<std::uint32_t>(message.pid()));
  EXPECT_EQ(apps[0].name, "xmessage");
  EXPECT_EQ(apps[0].title, "xmessage");
}

// Ending the X server would take every window down with it: refused, whether the server is known
// by its name or, under a name of its own, as the server of the program's display.
TEST(TasksDisplayServer, EndAppRefusesTheServerOfTheDisplay) {
  testing::TempDir dir;
  const std::filesystem::path renamed = dir.path() / "display-server";
  std::filesystem::copy_file("/usr/bin/Xvfb", renamed);
  for (const std::string& server : {std::string("Xvfb"), renamed.string()}) {
    SCOPED_TRACE(server);
    testing::PrivateX x(std::chrono::seconds(60), server);
    ASSERT_TRUE(x.started()) << "Xvfb did not start";
    const auto tasks = make_linux_task_list("/", make_x11_desktop_connector(x.display()));
    const auto server_pid = static_cast<std::uint32_t>(x.server_pid());
    EXPECT_EQ(tasks->display_server_pid(), server_pid);
    EXPECT_FALSE(end_app(*tasks, server_pid));
    EXPECT_TRUE(x.server_running());
    EXPECT_TRUE(testing::x_display_answers(x.display()));
  }
}

}  // namespace
}  // namespace quorvel

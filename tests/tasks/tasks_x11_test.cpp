// The running applications against Xvfb with openbox: the window manager's client list, topmost
// first, with each window's process and title.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/linux/tasks_procfs.hpp"
#include "platform/linux/x11_desktop.hpp"
#include "support/temp_dir.hpp"
#include "tasks/running_apps.hpp"

// Last: Xlib defines macros (None, Status) that clash with the headers above.
#include <X11/Xlib.h>

extern char** environ;

namespace quorvel {
namespace {

using namespace std::chrono_literals;

class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
};

template <class Fn>
bool wait_for(Fn ready, std::chrono::milliseconds limit = 5s) {
  for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
    if (ready()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The number of clients openbox lists; -1 while it has not published the list yet.
long client_count(const std::string& name) {
  Display* d = XOpenDisplay(name.c_str());
  if (!d) return -1;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_CLIENT_LIST", False), 0, 64, False,
                     AnyPropertyType, &type, &format, &count, &remaining, &data);
  const long clients = type != 0 ? static_cast<long>(count) : -1;
  if (data) XFree(data);
  XCloseDisplay(d);
  return clients;
}

TEST(TasksX11, WindowsTopmostFirstWithTheirProcesses) {
  std::mt19937 rng{std::random_device{}()};
  std::unique_ptr<Child> xvfb;
  std::string display;
  for (int attempt = 0; attempt < 20 && !xvfb; ++attempt) {
    display = ":" + std::to_string(100 + static_cast<int>(rng() % 800));
    if (std::filesystem::exists("/tmp/.X11-unix/X" + display.substr(1))) continue;
    auto server = std::make_unique<Child>(
        std::vector<std::string>{"Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    if (wait_for([&] {
          Display* d = server->running() ? XOpenDisplay(display.c_str()) : nullptr;
          if (d) XCloseDisplay(d);
          return d != nullptr;
        }))
      xvfb = std::move(server);
  }
  ASSERT_TRUE(xvfb) << "Xvfb did not start";
  testing::ScopedEnv env_display("DISPLAY", display.c_str());
  Child wm({"openbox", "--sm-disable"});
  ASSERT_TRUE(wait_for([&] { return client_count(display) >= 0; })) << "openbox did not start";

  Child first({TEST_WINDOW_PATH, "  Report.odt - LibreOffice  "});
  ASSERT_TRUE(wait_for([&] { return client_count(display) == 1; }));
  Child second({TEST_WINDOW_PATH, "Terminal"});
  ASSERT_TRUE(wait_for([&] { return client_count(display) == 2; }));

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

}  // namespace
}  // namespace quorvel

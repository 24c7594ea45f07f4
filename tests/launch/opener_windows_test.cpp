// The opener answers once what it started can be seen: on a private X server, stand-in openers
// that stay (as xdg-open stays in generic mode while the application it started runs) start
// xmessage windows of their own or of another session.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "platform/linux/detached_spawn.hpp"
#include "platform/linux/launcher_linux.hpp"
#include "platform/linux/x11_program_windows.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "xvfb.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#undef Status
#undef None

namespace quorvel {
namespace {

class OpenerWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::Xvfb::installed()) GTEST_SKIP() << "Xvfb is not installed";
    auto started = testing::Xvfb::start();
    ASSERT_TRUE(started) << started.error();
    server_ = std::move(*started);
    display_env_ = std::make_unique<testing::ScopedEnv>("DISPLAY", server_->display().c_str());
    x_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(x_, nullptr);
  }
  void TearDown() override {
    for (pid_t pid : started_) ::kill(-pid, SIGKILL);  // each leads a session and a group of its own
    if (x_) XCloseDisplay(x_);
  }

  std::filesystem::path script(const std::string& name, const std::string& body) {
    const auto path = dir_.path() / name;
    EXPECT_TRUE(write_file_atomic(path, "#!/bin/sh\n" + body + "\n"));
    ::chmod(path.c_str(), 0700);
    return path;
  }

  // Whether a top-level window named `name` (its WM_CLASS instance) is shown now.
  bool shown(const std::string& name) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    bool found = false;
    if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) return false;
    for (unsigned int i = 0; i < count && !found; ++i) {
      XWindowAttributes attrs;
      XClassHint hint{};
      if (!XGetWindowAttributes(x_, children[i], &attrs) || attrs.map_state != IsViewable) continue;
      if (!XGetClassHint(x_, children[i], &hint)) continue;
      found = hint.res_name && name == hint.res_name;
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }
    if (children) XFree(children);
    return found;
  }

  // A stand-in opener's pid, once it has written it to `file`.
  pid_t pid_in(const std::filesystem::path& file) {
    EXPECT_TRUE(testing::wait_until([&] { return std::filesystem::exists(file); }));
    const pid_t pid = std::stoi(read_file(file).value_or("0"));
    if (pid > 0) started_.push_back(pid);
    return pid;
  }

  testing::TempDir dir_;
  std::unique_ptr<testing::Xvfb> server_;
  std::unique_ptr<testing::ScopedEnv> display_env_;
  Display* x_ = nullptr;
  std::vector<pid_t> started_;
};

// An opener that stays while the application it started runs: the answer comes once its window is
// shown, long before the bound. One that fails is still told, and one that shows nothing is still
// opening when the bound passes.
TEST_F(OpenerWindows, AnOpenerThatStaysIsAnsweredOnceItsApplicationIsShown) {
  using std::chrono::milliseconds;
  const auto pid_file = dir_.path() / "pid";
  const std::string keep_pid = "echo $$ > '" + pid_file.string() + ".tmp'; mv '" + pid_file.string() + ".tmp' '" +
                               pid_file.string() + "'\n";
  const auto bound = milliseconds(120'000);  // far beyond what a loaded machine takes to show a window
  const auto launcher =
      make_linux_launcher(script("opener", keep_pid + "xmessage -name quorvel-stand-in \"$1\" &\nwait").c_str(), bound);
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(launcher->open_with_shell_start("https://example.com/"));
  const auto took = std::chrono::steady_clock::now() - before;
  EXPECT_TRUE(shown("quorvel-stand-in")) << "answered before the application's window was shown";
  EXPECT_LT(took, bound) << "answered at the bound, not when the window was shown";
  const pid_t opener = pid_in(pid_file);
  EXPECT_EQ(::kill(opener, 0), 0) << "the opener is still running";

  EXPECT_FALSE(make_linux_launcher(script("failing", "exit 3").c_str(), bound)->open_with_shell_start("/tmp/a"));
  EXPECT_TRUE(make_linux_launcher(script("handing-over", "exit 0").c_str(), bound)->open_with_shell_start("/tmp/a"));
  EXPECT_TRUE(make_linux_launcher(script("quiet", "exec sleep 600").c_str(), milliseconds(300))
                  ->open_with_shell_start("/tmp/a"));
}

// Only a window of the program started counts: one of another session (the desktop's, another
// program's) shown meanwhile does not; one of a process the program started does, also when that
// process leads a session of its own.
TEST_F(OpenerWindows, OnlyTheStartedProgramsWindowsCount) {
  const auto go = dir_.path() / "go";
  const auto pid_file = dir_.path() / "pid";
  // Waits for the word, then starts a window two ways down from itself.
  const auto program = script("program", "echo $$ > '" + pid_file.string() + ".tmp'; mv '" + pid_file.string() +
                                             ".tmp' '" + pid_file.string() + "'\nwhile [ ! -e '" + go.string() +
                                             "' ]; do sleep 0.05; done\nsetsid xmessage -name quorvel-own own &\nwait");
  auto watch = linux_impl::ProgramWindowWatch::open();
  ASSERT_TRUE(watch);
  const std::optional<pid_t> leader = linux_impl::spawn_detached({program.string()});
  ASSERT_TRUE(leader);
  started_.push_back(*leader);
  ASSERT_EQ(pid_in(pid_file), *leader);

  const auto other = linux_impl::spawn_detached({"xmessage", "-name", "quorvel-other", "other"});
  ASSERT_TRUE(other);
  started_.push_back(*other);
  ASSERT_TRUE(testing::wait_until([&] { return shown("quorvel-other"); }));
  EXPECT_FALSE(watch->shown(*leader)) << "another program's window counted";
  const Window mine = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 50, 50, 0, 0, 0);
  XMapWindow(x_, mine);
  XSync(x_, False);
  EXPECT_FALSE(watch->shown(*leader)) << "the test's own window counted";

  ASSERT_TRUE(write_file_atomic(go, "go"));
  EXPECT_TRUE(testing::wait_until([&] { return watch->shown(*leader); }));
  EXPECT_TRUE(shown("quorvel-own"));
}

}  // namespace
}  // namespace quorvel

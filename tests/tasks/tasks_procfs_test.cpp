// Process names and memory from a fixture /proc; ending a real child process, and refusing one
// that /proc says belongs to another user.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/linux/tasks_procfs.hpp"
#include "tasks/running_apps.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace quorvel {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::string status_text(unsigned uid, const char* rss) {
  std::string text = "Name:\tsleep\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t" + std::to_string(uid) + "\t" +
                     std::to_string(uid) + "\t" + std::to_string(uid) + "\t" + std::to_string(uid) + "\n";
  if (rss) text += std::string("VmRSS:\t") + rss + " kB\n";
  return text;
}

TEST(TasksProcfs, NamesFromTheExecutableLinkElseTheCommandName) {
  testing::TempDir dir;
  const fs::path proc = dir.path() / "proc";
  fs::create_directories(proc / "1200");
  fs::create_symlink("/usr/lib/firefox-esr/firefox-esr", proc / "1200/exe");
  write(proc / "1200/comm", "firefox-esr\n");
  fs::create_directories(proc / "1300");
  fs::create_symlink("/usr/bin/gnome-calculator (deleted)", proc / "1300/exe");  // upgraded while running
  write(proc / "1400/comm", "gnome-calculato\n");  // another user's: no readable link
  write(proc / "1400/status", status_text(1000, "204800"));
  write(proc / "self/comm", "quorvel\n");
  write(proc / "meminfo", "MemTotal: 1 kB\n");

  const auto tasks = make_linux_task_list(dir.path(), nullptr);
  EXPECT_EQ(tasks->snapshot_process_names(), (std::map<std::uint32_t, std::string>{
                                                   {1200, "firefox-esr"}, {1300, "gnome-calculator"}, {1400, "gnome-calculato"}}));
  EXPECT_EQ(tasks->working_set_bytes(1400), 204800u * 1024);
  EXPECT_EQ(tasks->working_set_bytes(1200), std::nullopt);
  EXPECT_TRUE(tasks->top_level_windows().empty());  // no desktop
}

struct Child {
  pid_t pid = 0;
  // `program` is looked up on PATH unless it holds a slash.
  explicit Child(const std::string& program = "sleep") : Child(std::vector<std::string>{program, "30"}) {}
  explicit Child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  }
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  // Whether the child ended, and by which signal.
  int wait_signal() {
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = 0;
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
};

TEST(TasksProcfs, TerminatesOurOwnUsersProcessWithSigterm) {
  Child child;
  const auto tasks = make_linux_task_list("/", nullptr);
  ASSERT_TRUE(tasks->terminate(static_cast<std::uint32_t>(child.pid)));
  EXPECT_EQ(child.wait_signal(), SIGTERM);
  EXPECT_FALSE(tasks->terminate(static_cast<std::uint32_t>(child.pid)));  // already gone (reaped)
}

// Being asked is not ending: a process that ignores SIGTERM is made to end, and the answer comes
// once it has.
TEST(TasksProcfs, AProcessThatIgnoresBeingAskedIsEndedAllTheSame) {
  Child child(std::vector<std::string>{"/bin/sh", "-c", "trap '' TERM; exec sleep 30"});
  ASSERT_GT(child.pid, 0);
  // Once it runs sleep, SIGTERM is ignored (a disposition exec keeps).
  const fs::path comm = "/proc/" + std::to_string(child.pid) + "/comm";
  const auto name = [&] {
    std::ifstream in(comm);
    std::string text;
    std::getline(in, text);
    return text;
  };
  for (int i = 0; i < 6000 && name() != "sleep"; ++i) ::usleep(10000);
  ASSERT_EQ(name(), "sleep");

  const auto tasks = make_linux_task_list("/", nullptr);
  ASSERT_TRUE(end_app(*tasks, static_cast<std::uint32_t>(child.pid)));
  int status = 0;
  ASSERT_EQ(::waitpid(child.pid, &status, WNOHANG), child.pid) << "answered true while it still runs";
  child.pid = 0;
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

// Nothing is ended by signalling a child that has exited but is not yet reaped, nor init (which,
// when the tests run as root, is our user's and takes the signal without ending).
TEST(TasksProcfs, AZombieAndInitAnswerFalse) {
  const pid_t zombie = ::fork();
  ASSERT_GE(zombie, 0);
  if (zombie == 0) ::_exit(0);
  const fs::path stat = "/proc/" + std::to_string(zombie) + "/stat";
  const auto state = [&] {
    std::ifstream in(stat);
    std::string text;
    std::getline(in, text);
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
  };
  testing::wait_until([&] { return state() == 'Z'; }, std::chrono::seconds(60), std::chrono::milliseconds(10));
  ASSERT_EQ(state(), 'Z');

  const auto tasks = make_linux_task_list("/", nullptr);
  EXPECT_FALSE(tasks->terminate(static_cast<std::uint32_t>(zombie)));
  EXPECT_FALSE(end_app(*tasks, static_cast<std::uint32_t>(zombie)));
  ASSERT_EQ(::waitpid(zombie, nullptr, 0), zombie);

  EXPECT_FALSE(tasks->terminate(1));
  EXPECT_FALSE(end_app(*tasks, 1));
}

TEST(TasksProcfs, RefusesAProcessOfAnotherUser) {
  Child child;
  testing::TempDir dir;
  write(dir.path() / "proc" / std::to_string(child.pid) / "status", status_text(::getuid() + 1, "100"));
  const auto tasks = make_linux_task_list(dir.path(), nullptr);
  EXPECT_FALSE(tasks->terminate(static_cast<std::uint32_t>(child.pid)));
  EXPECT_EQ(::kill(child.pid, 0), 0);  // still running
}

TEST(TasksProcfs, TheDesktopSessionsOwnProcessesAreNeverEnded) {
  // One harmless program under the names the session's own processes run as (posix_spawn
  // returns once the exec is done, so /proc already names each by its executable file).
  testing::TempDir dir;
  const std::vector<std::string> session = {"Xwayland", "gnome-shell", "xfce4-panel", "pipewire", "dbus-daemon",
                                            "KWIN_X11"};
  const auto tasks = make_linux_task_list("/", nullptr);
  for (const std::string& name : session) {
    fs::copy_file("/bin/sleep", dir.path() / name);
    Child child((dir.path() / name).string());
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(tasks->snapshot_process_names()[static_cast<std::uint32_t>(child.pid)], name);
    EXPECT_FALSE(end_app(*tasks, static_cast<std::uint32_t>(child.pid))) << name;
    EXPECT_EQ(::kill(child.pid, 0), 0) << name << " was ended";
  }
  fs::copy_file("/bin/sleep", dir.path() / "gedit");
  Child editor((dir.path() / "gedit").string());
  ASSERT_EQ(tasks->snapshot_process_names()[static_cast<std::uint32_t>(editor.pid)], "gedit");
  EXPECT_TRUE(end_app(*tasks, static_cast<std::uint32_t>(editor.pid)));
  EXPECT_EQ(editor.wait_signal(), SIGTERM);
}

}  // namespace
}  // namespace quorvel

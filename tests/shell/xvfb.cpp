/*
 * Starts a private Xvfb found on PATH and, on request, an openbox window manager on it, and stops
 * both when the object goes away. start forks and execs Xvfb with -displayfd pointing at a pipe,
 * then reads that pipe until a whole line arrives and builds the object around ":N".
 * start_window_manager forks openbox with DISPLAY set to that display, keeps its pid and waits
 * until it takes in windows. The destructor stops openbox before the server.
 */
#include "xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <sstream>

// Last: Xlib defines Status, which names our own type above it.
#include "support/x_window_manager.hpp"
#undef Status

namespace quorvel::testing {

namespace {

// Returns the first PATH directory where dir/name is executable, or an empty string when there is
// none; with PATH unset it searches "/usr/bin:/bin". An empty PATH element yields "/name".
std::string find_in_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace

bool Xvfb::installed() { return !find_in_path("Xvfb").empty(); }

Result<std::unique_ptr<Xvfb>> Xvfb::start() {
  std::string binary = find_in_path("Xvfb");
  if (binary.empty()) return fail("Xvfb is not installed");
  int fds[2];
  if (pipe(fds) != 0) return fail("pipe failed");
  pid_t pid = fork();
  if (pid < 0) return fail("fork failed");
  if (pid == 0) {
    // The child keeps only the write end, and passes its number to Xvfb.
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::string fd = std::to_string(fds[1]);
    // -displayfd: the server picks a free display number and writes it once it is ready.
    execl(binary.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
          "-noreset", static_cast<char*>(nullptr));
    // Reached only when execl fails; the parent then reads end of file and reports that Xvfb did
    // not start.
    _exit(127);
  }
  // With its own write end closed, the parent is left with Xvfb as the only writer, so read
  // returns 0 once Xvfb exits instead of waiting out the poll bound.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  // Reads until the text ends in a newline, for example "9" and then "9\n" together give "99\n"; a
  // timeout, an error or end of file ends the loop early.
  while (number.empty() || number.back() != '\n') {
    if (poll(&p, 1, 60000) <= 0) break;  // a loaded machine can take many seconds
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  // Without a whole line the server is killed and reaped, so no stray server or zombie is left.
  if (number.empty() || number.back() != '\n') {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return fail("Xvfb did not start");
  }
  // Drops the newline, so "99\n" gives the display ":99".
  number.pop_back();
  return std::unique_ptr<Xvfb>(new Xvfb(pid, ":" + number));
}

Status Xvfb::start_window_manager() {
  std::string binary = find_in_path("openbox");
  if (binary.empty()) return fail("openbox is not installed");
  pid_t pid = fork();
  if (pid < 0) return fail("fork failed");
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    dup2(devnull, 2);
    setenv("DISPLAY", display_.c_str(), 1);
    execl(binary.c_str(), "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  wm_pid_ = pid;
  // Lets the wait end early once openbox exits; WNOHANG makes waitpid return 0 while it still
  // runs.
  const auto alive = [this] {
    if (wm_pid_ <= 0) return false;
    if (waitpid(wm_pid_, nullptr, WNOHANG) == 0) return true;
    wm_pid_ = -1;  // reaped: the pid is no longer ours to signal
    return false;
  };
  if (!x_window_manager_takes_windows(display_, std::chrono::seconds(60), alive)) return fail("openbox did not start");
  return Status{};
}

// openbox is stopped before the X server it runs on, and each is waited for so that neither is
// left a zombie.
Xvfb::~Xvfb() {
  if (wm_pid_ > 0) {
    kill(wm_pid_, SIGTERM);
    waitpid(wm_pid_, nullptr, 0);
  }
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace quorvel::testing

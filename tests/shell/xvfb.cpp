#include "xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <X11/Xlib.h>
#undef Status
#include <sstream>

namespace quorvel::testing {

namespace {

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
    close(fds[0]);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::string fd = std::to_string(fds[1]);
    // -displayfd: the server picks a free display number and writes it once it is ready.
    execl(binary.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
          "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  while (number.empty() || number.back() != '\n') {
    if (poll(&p, 1, 15000) <= 0) break;
    char buf[32];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (number.empty() || number.back() != '\n') {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return fail("Xvfb did not start");
  }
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
  Display* x = XOpenDisplay(display_.c_str());
  if (!x) return fail("cannot open " + display_);
  Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
  bool ready = false;
  for (int i = 0; i < 1000 && !ready; ++i) {
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, AnyPropertyType, &type, &format, &count, &after,
                       &data);
    ready = count > 0;
    if (data) XFree(data);
    if (!ready) usleep(10000);  // polling for the WM to come up, not waiting for time to pass
  }
  XCloseDisplay(x);
  return ready ? Status{} : fail("openbox did not start");
}

Xvfb::~Xvfb() {
  if (wm_pid_ > 0) {
    kill(wm_pid_, SIGTERM);
    waitpid(wm_pid_, nullptr, 0);
  }
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace quorvel::testing

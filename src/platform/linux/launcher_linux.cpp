#include "platform/linux/launcher_linux.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/detached_spawn.hpp"
#include "platform/linux/x11_program_windows.hpp"

namespace quorvel {
namespace {

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

class XdgOpenLauncher final : public Launcher {
 public:
  XdgOpenLauncher(std::string program, std::chrono::milliseconds wait, bool watch_windows)
      : program_(std::move(program)), wait_(wait), watch_windows_(watch_windows) {}

  bool open_with_shell_start(std::string_view target) override {
    // xdg-open reads a leading '-' as an option and knows no "--": such a target is never passed.
    // The commands hand over absolute paths and parsed links, which never start with one.
    if (target.empty() || target.front() == '-' || target.find('\0') != std::string_view::npos) return false;
    const auto until = std::chrono::steady_clock::now() + wait_;
    // Watching from before the start, so that no window of what it starts is missed.
    std::unique_ptr<linux_impl::ProgramWindowWatch> windows =
        watch_windows_ ? linux_impl::ProgramWindowWatch::open() : nullptr;
    // The opener and what it starts (the browser, an editor) live on after the call.
    const std::optional<pid_t> started = linux_impl::spawn_detached({program_, std::string(target)});
    if (!started) return false;
    const pid_t pid = *started;
    // The waiter owns the reaping: whether or not anyone still waits for the answer when the
    // opener ends, it leaves no zombie.
    auto status = std::make_shared<std::promise<int>>();
    std::future<int> exited = status->get_future();
    try {
      std::thread([pid, status] {
        int wstatus = 0;
        pid_t got;
        while ((got = ::waitpid(pid, &wstatus, 0)) < 0 && errno == EINTR) {
        }
        status->set_value(got == pid ? wstatus : -1);
      }).detach();
    } catch (const std::system_error&) {
      // No thread to wait with: look in now and then until the bound; an opener still running
      // then is left to end as a zombie rather than hold the caller.
      int wstatus = 0;
      for (;;) {
        const pid_t got = ::waitpid(pid, &wstatus, WNOHANG);
        if (got == pid) return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
        if (got < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= until || (windows && windows->shown(pid))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    const auto answer = [&exited] {
      const int wstatus = exited.get();
      return wstatus != -1 && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
    };
    // Until the opener answers, the application it started can be seen (generic xdg-open stays
    // as long as the application, and the panel would hide the window meanwhile), or the bound.
    const int exit_fd = windows ? pidfd_open(pid) : -1;
    if (exit_fd < 0) {
      if (exited.wait_until(until) != std::future_status::ready) return true;  // still opening
      return answer();
    }
    for (;;) {
      if (exited.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
      if (windows->shown(pid)) {
        ::close(exit_fd);
        return true;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ::close(exit_fd);
        return true;  // still opening
      }
      pollfd fds[2] = {{exit_fd, POLLIN, 0}, {windows->fd(), POLLIN, 0}};
      (void)::poll(fds, 2, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
      if (fds[0].revents) (void)exited.wait_until(until);  // ended: the waiter has its status at once
    }
    ::close(exit_fd);
    return answer();
  }

 private:
  std::string program_;
  std::chrono::milliseconds wait_;
  bool watch_windows_;
};

}  // namespace

std::shared_ptr<Launcher> make_linux_launcher(const char* program, std::chrono::milliseconds wait, bool watch_windows) {
  return std::make_shared<XdgOpenLauncher>(program, wait, watch_windows);
}

}  // namespace quorvel

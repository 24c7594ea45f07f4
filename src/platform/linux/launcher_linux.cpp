#include "platform/linux/launcher_linux.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "platform/linux/detached_spawn.hpp"

namespace quorvel {
namespace {

class XdgOpenLauncher final : public Launcher {
 public:
  XdgOpenLauncher(std::string program, std::chrono::milliseconds wait) : program_(std::move(program)), wait_(wait) {}

  bool open_with_shell_start(std::string_view target) override {
    // xdg-open reads a leading '-' as an option and knows no "--": such a target is never passed.
    // The commands hand over absolute paths and parsed links, which never start with one.
    if (target.empty() || target.front() == '-' || target.find('\0') != std::string_view::npos) return false;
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
      const auto until = std::chrono::steady_clock::now() + wait_;
      int wstatus = 0;
      for (;;) {
        const pid_t got = ::waitpid(pid, &wstatus, WNOHANG);
        if (got == pid) return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
        if (got < 0 && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= until) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (exited.wait_for(wait_) != std::future_status::ready) return true;  // still opening
    const int wstatus = exited.get();
    return wstatus != -1 && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
  }

 private:
  std::string program_;
  std::chrono::milliseconds wait_;
};

}  // namespace

std::shared_ptr<Launcher> make_linux_launcher(const char* program, std::chrono::milliseconds wait) {
  return std::make_shared<XdgOpenLauncher>(program, wait);
}

}  // namespace quorvel

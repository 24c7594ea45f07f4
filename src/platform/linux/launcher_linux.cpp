#include "platform/linux/launcher_linux.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

extern char** environ;

namespace quorvel {
namespace {

class XdgOpenLauncher final : public Launcher {
 public:
  explicit XdgOpenLauncher(std::string program) : program_(std::move(program)) {}

  bool open_with_shell_start(std::string_view target) override {
    // xdg-open reads a leading '-' as an option and knows no "--": such a target is never passed.
    // The commands hand over absolute paths and parsed links, which never start with one.
    if (target.empty() || target.front() == '-' || target.find('\0') != std::string_view::npos) return false;
    std::string arg(target);
    char* argv[] = {program_.data(), arg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program_.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // The handler may run for a long time; only reap it when it ends.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return true;
  }

 private:
  std::string program_;
};

}  // namespace

std::shared_ptr<Launcher> make_linux_launcher(const char* program) {
  return std::make_shared<XdgOpenLauncher>(program);
}

}  // namespace quorvel

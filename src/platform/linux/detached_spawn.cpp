/*
 * Starts programs cut off from this process: stdio goes to /dev/null, other descriptors close and
 * the child leads a new session, done once through posix_spawn and once as a GLib child-setup
 * hook.
 */
#include "platform/linux/detached_spawn.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "common/own_environment.hpp"

namespace quorvel::linux_impl {

std::optional<pid_t> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return std::nullopt;
  // Copied because posix_spawnp takes non-const char pointers.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  std::vector<std::string> environment = environment_for_launched_programs();
  std::vector<char*> entries;
  for (std::string& e : environment) entries.push_back(e.data());
  entries.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // Descriptors we inherited without close-on-exec (a caller's pipe among them)
  // stay with us.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, pointers[0], &actions, &attr, pointers.data(), entries.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  // rc is an error number; pid holds nothing then.
  if (rc != 0) return std::nullopt;
  return pid;
}

// Runs in the child between fork and exec, so it uses only async-signal-safe calls.
void detach_child_setup(void*) {
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(null_fd, fd);
    // A descriptor from 0 to 2 is itself a standard stream and stays open.
    if (null_fd > STDERR_FILENO) ::close(null_fd);
  }
  ::setsid();
}

}  // namespace quorvel::linux_impl

/*
 * Runs a command-line tool found on PATH and returns its standard output, but only if the tool
 * exits with status 0 within a time limit. Each run looks the tool up with find_on_path. It then
 * spawns the tool with stdin and stderr on /dev/null, stdout on a pipe and the environment from
 * environment_for_launched_programs. Output is read until end of file or the deadline; a tool past
 * the deadline is killed, and the child is always reaped.
 */
#include "platform/linux/music_cli_linux.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "common/own_environment.hpp"

namespace quorvel::linux_impl {
namespace {

class SpawnedMusicCli final : public MusicCli {
 public:
  SpawnedMusicCli(std::string name, std::chrono::milliseconds limit) : name_(std::move(name)), limit_(limit) {}

  std::optional<std::string> run(const std::vector<std::string>& args) override {
    // Looked up on every call, so a tool installed later is found.
    const std::string program = find_on_path(name_);
    if (program.empty()) return std::nullopt;
    // One run at a time: the tool talks to one player, and a hung tool must not be joined by more.
    std::lock_guard one_run(run_mutex_);
    int out[2];
    // O_CLOEXEC keeps both pipe ends out of the child except the one dup2 places on its stdout.
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv_store{program};
    argv_store.insert(argv_store.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_store) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = environment_for_launched_programs();
    std::vector<char*> entries;
    for (std::string& e : environment) entries.push_back(e.data());
    entries.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), entries.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or read would never see end of file and every run would
    // last until the deadline.
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      return std::nullopt;
    }

    std::string output;
    bool timed_out = false;
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    for (;;) {
      // The deadline covers the whole run, not each read; time left is truncated to milliseconds,
      // so 0.9 ms left already counts as timed out.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        timed_out = true;
        break;
      }
      pollfd p{out[0], POLLIN, 0};
      int ready = poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) timed_out = true;
      // A poll error other than an interruption stops reading without counting as a timeout.
      if (ready <= 0) break;
      char buf[8192];
      ssize_t n = read(out[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      // Zero bytes is end of file: the tool closed its stdout.
      if (n <= 0) break;
      output.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (timed_out) kill(pid, SIGKILL);
    int status = 0;
    // Waiting after the kill reaps the child, so no zombie is left behind.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Output already read is discarded when the tool timed out, was ended by a signal or exited
    // non-zero.
    if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
  }

 private:
  std::string name_;
  std::chrono::milliseconds limit_;
  std::mutex run_mutex_;
};

}  // namespace

std::string find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  // An empty name, or one containing a slash, is never searched and gives an empty result.
  if (!path || name.empty() || name.find('/') != std::string::npos) return {};
  std::string_view dirs(path);
  while (true) {
    std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    // Empty PATH entries are skipped: "/usr/bin::/bin" checks /usr/bin/name, then /bin/name.
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

std::shared_ptr<MusicCli> make_music_cli(const std::string& name, std::chrono::milliseconds time_limit) {
  return std::make_shared<SpawnedMusicCli>(name, time_limit);
}

}  // namespace quorvel::linux_impl

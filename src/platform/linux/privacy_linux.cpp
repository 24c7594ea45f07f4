#include "platform/linux/privacy_linux.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

#include "privacy/sensor_status.hpp"

extern char** environ;

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Runs `argv` with no shell and returns its standard output when it exits with status 0 within
// `timeout`; a child that overstays is killed.
std::optional<std::string> run_capture(std::vector<std::string> argv, std::chrono::milliseconds timeout) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string text;
  bool timed_out = false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = true;
      break;
    }
    char buf[8192];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  if (timed_out) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

class LinuxSensorUse final : public SensorUse {
 public:
  LinuxSensorUse(fs::path root, std::string pactl, std::chrono::milliseconds timeout)
      : root_(std::move(root)), pactl_(std::move(pactl)), timeout_(timeout) {}

  bool microphone_in_use() override {
    const auto outputs = run_capture({pactl_, "-f", "json", "list", "source-outputs"}, timeout_);
    // Most of the time nothing records: one call answers that.
    if (!outputs || !has_running_capture(*outputs)) return false;
    const auto sources = run_capture({pactl_, "-f", "json", "list", "sources"}, timeout_);
    return sources && microphone_recording(*outputs, *sources);
  }

  bool camera_in_use() override {
    if (!has_video_device()) return false;  // no camera: no walk over every process's files
    std::error_code ec;
    for (const auto& process : fs::directory_iterator(root_ / "proc", ec)) {
      const std::string pid = process.path().filename().string();
      if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code fd_ec;
      for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
        std::error_code link_ec;
        const fs::path target = fs::read_symlink(fd.path(), link_ec);
        if (!link_ec && is_camera_device(target.native())) return true;
      }
    }
    return false;
  }

 private:
  bool has_video_device() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_ / "dev", ec))
      if (is_camera_device("/dev/" + entry.path().filename().string())) return true;
    return false;
  }

  fs::path root_;
  std::string pactl_;
  std::chrono::milliseconds timeout_;
};

}  // namespace

std::shared_ptr<SensorUse> make_linux_sensor_use(std::filesystem::path root, std::string pactl,
                                                 std::chrono::milliseconds timeout) {
  return std::make_shared<LinuxSensorUse>(std::move(root), std::move(pactl), timeout);
}

}  // namespace quorvel

#include "common/files.hpp"
#include "platform/linux/tasks_procfs.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::optional<std::uint32_t> parse_pid(std::string_view text) {
  std::uint32_t pid = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return pid;
}

// The value of a "Key:\tvalue" line of /proc/<pid>/status, up to the first blank.
std::optional<std::string> status_field(const fs::path& status, std::string_view key) {
  std::ifstream in(status);
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
    std::istringstream value(line.substr(key.size() + 1));
    std::string first;
    if (value >> first) return first;
    return std::string();
  }
  return std::nullopt;
}

// The file name of the process's executable, or its command name when the link cannot be read
// (another user's process).
std::optional<std::string> process_name(const fs::path& proc) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink(proc / "exe", ec);
  if (!ec && !exe.empty()) {
    std::string name = exe.filename().string();
    constexpr std::string_view deleted = " (deleted)";
    if (name.ends_with(deleted)) name.resize(name.size() - deleted.size());
    if (!name.empty()) return name;
  }
  std::ifstream comm(proc / "comm");
  std::string name;
  if (comm && std::getline(comm, name)) return name;
  return std::nullopt;
}

// The state letter and the flags of /proc/<pid>/stat; nullopt when it cannot be read.
struct ProcStat {
  char state = '?';
  unsigned long flags = 0;
};
std::optional<ProcStat> read_proc_stat(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!in || !std::getline(in, text)) return std::nullopt;
  // "pid (comm) state ppid pgrp session tty_nr tpgid flags ...": the command name may hold
  // anything, spaces and parentheses included, so the fields start after its last ")".
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  ProcStat stat;
  long ignored = 0;
  if (!(fields >> stat.state >> ignored >> ignored >> ignored >> ignored >> ignored >> stat.flags)) return std::nullopt;
  return stat;
}

constexpr unsigned long kKernelThreadFlag = 0x00200000;  // PF_KTHREAD

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_send_signal(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0)); }

// How long a process may take to end once asked (SIGTERM), and once made to (SIGKILL), which the
// kernel does at once but which a large process may take a moment to finish.
constexpr std::chrono::milliseconds kGraceToEnd{3000};
constexpr std::chrono::milliseconds kWaitAfterKill{2000};

// Whether the process ended within `limit`: its pidfd becomes readable when it exits.
bool wait_for_end(int pidfd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{pidfd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

class ProcfsTaskList final : public TaskList {
 public:
  ProcfsTaskList(fs::path root, std::shared_ptr<DesktopConnector> desktop)
      : proc_(std::move(root) / "proc"), connector_(std::move(desktop)) {}

  std::map<std::uint32_t, std::string> snapshot_process_names() override {
    std::map<std::uint32_t, std::string> names;
    for (const fs::path& entry : folder_entries(proc_)) {
      const auto pid = parse_pid(entry.filename().string());
      if (!pid) continue;
      if (auto name = process_name(entry)) names[*pid] = std::move(*name);
    }
    return names;
  }

  std::vector<TopLevelWindow> top_level_windows() override {
    std::lock_guard lock(mutex_);
    if (!desktop_ && connector_) desktop_ = connector_->connect();
    if (!desktop_) return {};
    return desktop_->top_level_windows();
  }

  std::optional<std::uint32_t> display_server_pid() override {
    std::lock_guard lock(mutex_);
    if (!desktop_ && connector_) desktop_ = connector_->connect();
    if (!desktop_) return std::nullopt;
    return desktop_->display_server_pid();
  }

  std::optional<std::uint64_t> working_set_bytes(std::uint32_t pid) override {
    const auto kib = status_field(proc_ / std::to_string(pid) / "status", "VmRSS");
    if (!kib) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(kib->data(), kib->data() + kib->size(), value);
    if (ec != std::errc() || end != kib->data() + kib->size()) return std::nullopt;
    return value * 1024;
  }

  std::uint32_t self_pid() override { return static_cast<std::uint32_t>(::getpid()); }

  // A signal is "delivered" to processes that cannot end by it, and true would claim an ending
  // that never comes: pid 1 (the init of this pid namespace, which the kernel shields from every
  // signal it does not handle, and whose end would end the session), a process that has already
  // exited and waits for its parent (a zombie), and kernel threads. Those answer false. SIGTERM
  // only asks: a process that ignores it, or is stopped, would go on running after a true, so it
  // gets kGraceToEnd to end by itself and is then killed; true only once it has ended.
  bool terminate(std::uint32_t pid) override {
    if (pid <= 1 || pid > static_cast<std::uint32_t>(INT32_MAX)) return false;
    // The pidfd pins the process: while it lives, its id cannot pass to another process, so what
    // /proc says below is about the process that is signalled.
    const int fd = pidfd_open(static_cast<pid_t>(pid));
    if (fd < 0) return false;
    bool ended = false;
    const fs::path proc = proc_ / std::to_string(pid);
    const auto uid = status_field(proc / "status", "Uid");
    const auto stat = read_proc_stat(proc / "stat");
    const bool can_end = stat && stat->state != 'Z' && stat->state != 'X' && stat->state != 'x' &&
                         (stat->flags & kKernelThreadFlag) == 0;
    if (uid && parse_pid(*uid) == static_cast<std::uint32_t>(::getuid()) && can_end && pidfd_send_signal(fd, 0) == 0)
      ended = pidfd_send_signal(fd, SIGTERM) == 0 &&
              (wait_for_end(fd, kGraceToEnd) ||
               (pidfd_send_signal(fd, SIGKILL) == 0 && wait_for_end(fd, kWaitAfterKill)));
    ::close(fd);
    return ended;
  }

 private:
  fs::path proc_;
  std::shared_ptr<DesktopConnector> connector_;
  std::mutex mutex_;
  std::unique_ptr<Desktop> desktop_;  // kept between calls: one X connection, not one per poll
};

}  // namespace

std::shared_ptr<TaskList> make_linux_task_list(std::filesystem::path root, std::shared_ptr<DesktopConnector> desktop) {
  return std::make_shared<ProcfsTaskList>(std::move(root), std::move(desktop));
}

}  // namespace quorvel

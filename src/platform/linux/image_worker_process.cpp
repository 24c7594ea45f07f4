#include "platform/linux/image_worker_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

extern char** environ;

namespace quorvel::linux_impl {

namespace fs = std::filesystem;

namespace {

// The worker's report is a few short lines: more is not a report.
constexpr std::size_t kReportBytes = 64 * 1024;
// How often a caller is asked whether it still wants the job.
constexpr std::chrono::milliseconds kWantedEvery{100};
constexpr std::size_t kReadPiece = 1 << 20;
constexpr std::size_t kWritePiece = 1 << 16;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// A pipe whose ends lie at descriptor 10 or above, close-on-exec: neither can be one of the
// descriptors the worker is given (0, 1 and 3), whatever this process has open.
bool make_pipe(Fd& read_end, Fd& write_end) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  Fd low_read(ends[0]), low_write(ends[1]);
  read_end = Fd(::fcntl(ends[0], F_DUPFD_CLOEXEC, 10));
  write_end = Fd(::fcntl(ends[1], F_DUPFD_CLOEXEC, 10));
  return read_end.open() && write_end.open();
}

void set_nonblocking(int fd) {
  if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Writing the input to a worker that has ended raises SIGPIPE, which would end the whole program:
// it stays blocked in this thread while the worker runs, and one it raised is taken back.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
  }
  ~SigpipeBlocked() {
    if (!already_pending_) {
      const timespec none{0, 0};
      while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }

 private:
  sigset_t pipe_{}, before_{};
  bool already_pending_ = false;
};

// Reads what `fd` holds into `into`, `piece` bytes at most at a time, and at most `most` bytes
// beyond `start` in all. 1: read some; 0: the end; -1: nothing now; 2: past `most`.
int read_some(int fd, std::string& into, std::size_t start, std::uint64_t most, std::size_t piece) {
  const std::size_t held = into.size() - start;
  if (held > most) return 2;
  // Into the room set aside while there is some, so that what was read is not moved (a piece past
  // it would move all of it into a string twice as large).
  const std::size_t spare = into.capacity() - into.size();
  if (spare > 0) piece = std::min(spare, piece);
  piece = static_cast<std::size_t>(std::min<std::uint64_t>(piece, most - held + 1));
  ssize_t got = 0;
  const std::size_t before = into.size();
  into.resize_and_overwrite(before + piece, [&](char* data, std::size_t) {
    got = ::read(fd, data + before, piece);
    return before + static_cast<std::size_t>(std::max<ssize_t>(got, 0));
  });
  if (got < 0) return errno == EAGAIN || errno == EINTR ? -1 : 0;
  if (got == 0) return 0;
  return into.size() - start > most ? 2 : 1;
}

class ProcessImageWorker final : public ImageWorker {
 public:
  explicit ProcessImageWorker(fs::path program) : program_(std::move(program)) {}

  ImageWorkerEnd run(const std::vector<std::string>& job, std::string_view input, const ImageWorkerLimits& limits,
                     std::string& output, const std::function<void(std::string_view)>& report,
                     const std::function<bool()>& still_wanted) override {
    ImageWorkerEnd end;
    if (::access(program_.c_str(), X_OK) != 0) {
      end.why = program_.string() + ": " + std::strerror(errno);
      return end;
    }
    Fd in_read, in_write, out_read, out_write, report_read, report_write;
    if (!make_pipe(in_read, in_write) || !make_pipe(out_read, out_write) || !make_pipe(report_read, report_write)) {
      end.why = std::string("cannot make its pipes: ") + std::strerror(errno);
      return end;
    }
    std::vector<std::string> args{program_.string(),
                                  "--memory",
                                  std::to_string(limits.memory_bytes),
                                  "--cpu",
                                  std::to_string(limits.cpu.count()),
                                  "--parent",
                                  std::to_string(::getpid())};
    args.insert(args.end(), job.begin(), job.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_read.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, report_write.get(), 3);
    // Standard error stays the program's; nothing else this process holds reaches the worker.
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGXCPU, SIGXFSZ, SIGSEGV, SIGBUS, SIGABRT}) sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program_.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    in_read.reset();
    out_write.reset();
    report_write.reset();
    if (spawned != 0) {
      end.why = program_.string() + ": " + std::strerror(spawned);
      return end;
    }

    SigpipeBlocked sigpipe;
    Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    set_nonblocking(out_read.get());
    set_nonblocking(report_read.get());
    set_nonblocking(in_write.get());
    if (input.empty()) in_write.reset();

    const std::size_t output_start = output.size();
    std::string report_text;
    std::size_t report_done = 0;  // bytes of report_text already handed on
    auto hand_on_lines = [&](bool all) {
      for (;;) {
        const std::size_t newline = report_text.find('\n', report_done);
        if (newline == std::string::npos) break;
        report(std::string_view(report_text).substr(report_done, newline - report_done));
        report_done = newline + 1;
      }
      if (all && report_done < report_text.size()) {
        report(std::string_view(report_text).substr(report_done));
        report_done = report_text.size();
      }
    };

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + limits.wall;
    std::optional<ImageWorkerEnd::Kind> ended_by_us;
    bool process_gone = !exited.open();  // without a pidfd, its pipes' end stands for it
    while (out_read.open() || report_read.open() || !process_gone) {
      const auto now = Clock::now();
      if (now >= deadline) {
        ended_by_us = ImageWorkerEnd::Kind::OutOfTime;
        break;
      }
      if (!still_wanted()) {
        ended_by_us = ImageWorkerEnd::Kind::Unwanted;
        break;
      }
      pollfd fds[4];
      nfds_t count = 0;
      auto watch = [&](const Fd& fd, short events) {
        if (fd.open()) fds[count++] = pollfd{fd.get(), events, 0};
      };
      watch(report_read, POLLIN);
      watch(out_read, POLLIN);
      watch(in_write, POLLOUT);
      if (!process_gone) watch(exited, POLLIN);
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
      const int ready = ::poll(fds, count, static_cast<int>(std::min(left, kWantedEvery).count()));
      if (ready < 0 && errno != EINTR) {
        ended_by_us = ImageWorkerEnd::Kind::OutOfTime;
        break;
      }
      if (ready <= 0) continue;
      // The report first: the room it announces is set aside before the output that fills it.
      if (report_read.open()) {
        const int got = read_some(report_read.get(), report_text, 0, kReportBytes, 4096);
        if (got == 0) report_read.reset();
        if (got == 2) {
          ended_by_us = ImageWorkerEnd::Kind::OutputTooLong;
          break;
        }
        hand_on_lines(false);
      }
      if (out_read.open()) {
        const int got = read_some(out_read.get(), output, output_start, limits.output_bytes, kReadPiece);
        if (got == 0) out_read.reset();
        if (got == 2) {
          ended_by_us = ImageWorkerEnd::Kind::OutputTooLong;
          break;
        }
      }
      if (in_write.open()) {
        const ssize_t n = ::write(in_write.get(), input.data(), std::min(input.size(), kWritePiece));
        if (n > 0) input.remove_prefix(static_cast<std::size_t>(n));
        // A worker that stopped reading (EPIPE) says why through its end.
        if (input.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) in_write.reset();
      }
      if (!process_gone) {
        pollfd gone{exited.get(), POLLIN, 0};
        process_gone = ::poll(&gone, 1, 0) == 1;
      }
    }
    if (ended_by_us) ::kill(pid, SIGKILL);  // not reaped yet: the pid is still this worker's
    hand_on_lines(true);

    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    end.cpu = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec));
    if (ended_by_us) {
      end.kind = *ended_by_us;
    } else if (WIFSIGNALED(status)) {
      end.kind = ImageWorkerEnd::Kind::Signalled;
      end.code = WTERMSIG(status);
    } else {
      end.kind = ImageWorkerEnd::Kind::Exited;
      end.code = WEXITSTATUS(status);
    }
    return end;
  }

 private:
  fs::path program_;
};

}  // namespace

fs::path image_worker_beside_program() {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path(kImageWorkerName) : program.parent_path() / kImageWorkerName;
}

std::shared_ptr<ImageWorker> make_process_image_worker(fs::path program) {
  return std::make_shared<ProcessImageWorker>(std::move(program));
}

}  // namespace quorvel::linux_impl

#pragma once
// Starting, running and stopping helper programs from tests, and polling for a condition.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel::testing {

// Starts argv[0] (looked up on PATH) with the current environment; its standard output goes to
// out_fd when that is not negative. Returns the child's pid, or -1 when it could not be started.
pid_t spawn_process(std::vector<std::string> argv, int out_fd = -1);

// Runs argv to completion: its exit status, or -1 when it could not start or did not exit normally.
int run_command(std::vector<std::string> argv);

// Like run_command, also returning everything the command wrote to standard output.
std::pair<int, std::string> run_capture(std::vector<std::string> argv);

// Sends SIGTERM to pid and reaps it; does nothing for pid <= 0.
void stop_process(pid_t pid);

// A child process, terminated (SIGTERM, then reaped) when destroyed. With Output::kPipe its
// standard output is read line by line with next_line(); with Output::kInherit it writes to ours.
class ChildProcess {
 public:
  enum class Output { kPipe, kInherit };

  explicit ChildProcess(std::vector<std::string> argv, Output output = Output::kPipe);
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void stop();
  pid_t pid() const { return pid_; }  // -1 when it could not be started
  bool running() const;  // false once it has ended (it is reaped then)
  int output_fd() const { return out_; }  // the read end of its standard output; -1 unless piped

  // The next output line; "" when none arrives within `bound` or the output ended.
  std::string next_line(std::chrono::milliseconds bound = std::chrono::seconds(60));

 private:
  pid_t pid_ = -1;
  mutable bool reaped_ = false;  // running() saw it end and reaped it
  int out_ = -1;
  std::string buffer_;
};

// Polls ready() every step until it returns true (true) or limit has passed (false). The default
// limit only ends a wait whose condition never comes: a loaded machine can take many seconds.
template <class Fn>
bool wait_until(Fn ready, std::chrono::steady_clock::duration limit = std::chrono::seconds(60),
                std::chrono::steady_clock::duration step = std::chrono::milliseconds(50)) {
  for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
    if (ready()) return true;
    std::this_thread::sleep_for(step);
  }
  return false;
}

}  // namespace quorvel::testing

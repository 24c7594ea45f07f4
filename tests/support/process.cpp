/*
 * Starts helper programs for tests through posix_spawnp with the current environment, and either
 * runs them to completion, stops them by pid, or holds them in a ChildProcess. A child's standard
 * output goes either to a given descriptor or into a pipe whose read end the parent keeps.
 * run_capture reads that pipe to end of file, while ChildProcess::next_line reads it line by line
 * within a time bound. Each ended child is reaped with waitpid. ChildProcess records in reaped_
 * when running() has already reaped it, so stop() does not signal a pid that may since belong to
 * another process.
 */
#include "support/process.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvel::testing {

pid_t spawn_process(std::vector<std::string> argv, int out_fd) {
  std::vector<char*> args;
  // The pointers aim into argv's own strings, which live until this function returns, after
  // posix_spawnp has used them; the trailing null ends the list as exec requires.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  pid_t pid = -1;
  // posix_spawnp returns an error number rather than setting pid, so only rc == 0 means a child
  // exists.
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int run_command(std::vector<std::string> argv) {
  const pid_t pid = spawn_process(std::move(argv));
  if (pid < 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code, so it also reports -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::pair<int, std::string> run_capture(std::vector<std::string> argv) {
  int out[2];
  if (::pipe(out) != 0) return {-1, {}};
  const pid_t pid = spawn_process(std::move(argv), out[1]);
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  // The read loop has already ended in this case, since closing out[1] left the pipe with no
  // writer.
  if (pid < 0) return {-1, text};
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

void stop_process(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

ChildProcess::ChildProcess(std::vector<std::string> argv, Output output) {
  int out[2] = {-1, -1};
  // If the pipe cannot be made, the object stays empty, with pid_ and out_ both -1.
  if (output == Output::kPipe && pipe(out) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output == Output::kPipe) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // The child closes its copy of the read end, so only the parent holds it.
    posix_spawn_file_actions_addclose(&actions, out[0]);
  }
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  if (output == Output::kPipe) {
    close(out[1]);
    out_ = out[0];
  }
}

void ChildProcess::stop() {
  // Once reaped, the pid may already belong to another process: it is not signalled then.
  if (pid_ > 0 && !reaped_) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (out_ >= 0) close(out_);
  out_ = -1;
}

bool ChildProcess::running() const {
  if (pid_ <= 0 || reaped_) return false;
  // With WNOHANG, waitpid returns 0 while the child runs, returns its pid once it has ended
  // (reaping it now), and returns -1 on error; only 0 counts as running.
  const pid_t ended = ::waitpid(pid_, nullptr, WNOHANG);
  if (ended == pid_) reaped_ = true;
  return ended == 0;
}

std::string ChildProcess::next_line(std::chrono::milliseconds bound) {
  // The deadline is fixed once, so several poll and read rounds share one bound.
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (true) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out_, POLLIN, 0};
    // A poll timeout returns 0 and a failure returns a negative value; both give "", and any
    // partial line stays in buffer_.
    if (out_ < 0 || left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char buf[512];
    ssize_t n = read(out_, buf, sizeof buf);
    // A read of 0 means the child closed its output.
    if (n <= 0) return {};
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace quorvel::testing

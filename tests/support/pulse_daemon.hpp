#pragma once
// A PulseAudio daemon of the test's own, reached through PULSE_SERVER (HOME points at its folder
// too), with null sinks "speakers" and "headphones" and a null source "mic".
//   PulseDaemon daemon;                   // started; "speakers" is the default sink
//   ASSERT_TRUE(daemon.running());
//   daemon.pause();                       // SIGSTOP: alive, accepting, answering nothing
#include <sys/types.h>

#include <memory>
#include <string>

#include "support/temp_dir.hpp"

namespace quorvel::testing {

class PulseDaemon {
 public:
  PulseDaemon();
  ~PulseDaemon() { stop(); }
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  void start();
  void stop();
  // Freezes and thaws the daemon (SIGSTOP / SIGCONT), as a stalled sound server behaves.
  void pause();
  void resume();
  bool running() const;
  pid_t pid() const { return pid_; }

  // pactl against this daemon; its exit status.
  int pactl(const std::string& args) const;
  std::string pactl_output(const std::string& args) const;

 private:
  TempDir dir_;
  ScopedEnv home_;
  std::string socket_;
  std::unique_ptr<ScopedEnv> server_env_;
  pid_t pid_ = -1;
};

}  // namespace quorvel::testing

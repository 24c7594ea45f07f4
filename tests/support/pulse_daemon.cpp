/*
 * Runs a private pulseaudio daemon for a test, whose socket lies in a temporary folder that is
 * also set as HOME, with PULSE_SERVER pointed at that socket for the object's life. Construction
 * starts the daemon, and destruction stops it. pause and resume freeze and thaw it with signals.
 * pactl and pactl_output run the pactl tool against it through the shell.
 */
#include "support/pulse_daemon.hpp"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/process.hpp"

namespace quorvel::testing {

using namespace std::chrono_literals;

// home_ may use dir_ here because dir_ is declared first and so is built first.
PulseDaemon::PulseDaemon() : home_("HOME", dir_.path().c_str()) {
  socket_ = (dir_.path() / "native").string();
  server_env_ = std::make_unique<ScopedEnv>("PULSE_SERVER", ("unix:" + socket_).c_str());
  start();
}

void PulseDaemon::start() {
  std::vector<std::string> argv{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--system=false",
                                "--use-pid-file=false", "--disallow-module-loading=false", "--log-target=stderr",
                                "--log-level=error",
                                "-L", "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1",
                                "-L", "module-null-sink sink_name=speakers",
                                "-L", "module-null-sink sink_name=headphones",
                                "-L", "module-null-source source_name=mic"};
  pid_ = spawn_process(std::move(argv));
  // Tries every 20 ms for up to 10 s until pactl succeeds, which also proves the socket and the
  // sinks are up; a timeout is not reported here.
  wait_until([&] { return pactl("set-default-sink speakers") == 0; }, 10s, 20ms);
}

void PulseDaemon::stop() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);  // a frozen daemon cannot act on SIGTERM
  stop_process(pid_);
  pid_ = -1;
}

void PulseDaemon::pause() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void PulseDaemon::resume() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

// A paused daemon does not answer, so running() is false while it is stopped.
bool PulseDaemon::running() const { return pid_ > 0 && pactl("info") == 0; }

int PulseDaemon::pactl(const std::string& args) const {
  return std::system(("pactl " + args + " >/dev/null 2>&1").c_str());
}

std::string PulseDaemon::pactl_output(const std::string& args) const {
  std::string out;
  if (FILE* p = ::popen(("pactl " + args + " 2>/dev/null").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

}  // namespace quorvel::testing

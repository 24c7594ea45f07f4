#pragma once
// A D-Bus daemon of our own, for tests that need a bus without touching the user's or the
// system's.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace quorvel::testing {

class PrivateBus {
 public:
  // Starts dbus-daemon with the session bus policy (so it can stand in for either bus) listening
  // on a Unix socket at `socket`, and waits up to 10 s for the socket to appear.
  explicit PrivateBus(std::filesystem::path socket);
  ~PrivateBus() { stop(); }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool started() const { return started_; }  // the daemon runs and its socket is there
  std::string address() const { return "unix:path=" + socket_.string(); }
  void stop();  // terminates the daemon; the destructor does it otherwise

 private:
  std::filesystem::path socket_;
  pid_t pid_ = -1;
  bool started_ = false;
};

}  // namespace quorvel::testing

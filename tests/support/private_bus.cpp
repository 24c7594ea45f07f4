/*
 * Runs a private dbus-daemon on a given Unix socket. The constructor spawns it and waits for the
 * socket file to appear; stop terminates it and resets the state.
 */
#include "support/private_bus.hpp"

#include "support/process.hpp"

namespace quorvel::testing {

PrivateBus::PrivateBus(std::filesystem::path socket) : socket_(std::move(socket)) {
  pid_ = spawn_process({"dbus-daemon", "--session", "--nofork", "--address=" + address()});
  started_ = pid_ > 0 && wait_until([&] { return std::filesystem::exists(socket_); });
}

void PrivateBus::stop() {
  stop_process(pid_);
  pid_ = -1;
  started_ = false;
}

}  // namespace quorvel::testing

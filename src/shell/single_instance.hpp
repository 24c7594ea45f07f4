#pragma once
// One running instance per user. The first launch takes an exclusive lock on a file in a private
// runtime folder and listens on a Unix socket beside it; a later launch finds the lock taken,
// hands its working directory and arguments over through the socket and exits. A lock without a
// listener (the first instance is still starting, or died without its socket) lets the new launch
// start normally.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quorvel {

// What a later launch tells the running instance.
struct HandOver {
  std::string working_directory;
  std::vector<std::string> arguments;
  bool operator==(const HandOver&) const = default;
};

// The wire form: the working directory, then each argument, each followed by a NUL byte.
std::string encode_hand_over(const HandOver& hand_over);
// nullopt for a message that is empty or does not end with a NUL byte.
std::optional<HandOver> decode_hand_over(std::string_view message);

// The folder that holds the lock and the socket: $XDG_RUNTIME_DIR/quorvel when that variable names
// an existing absolute folder of this user, else the private temporary folder. Created 0700;
// refused when it is not a folder of this user closed to others.
Result<std::filesystem::path> instance_runtime_dir();

class SingleInstance {
 public:
  enum class Role {
    First,       // this process runs the program
    HandedOver,  // another instance runs and has been told about this launch: exit 0
  };

  // Decides this launch's role for `identifier` (e.g. "com.quorvel.app") inside `folder`. When
  // another instance holds the lock and listens, sends it `self` and answers HandedOver.
  static Result<std::unique_ptr<SingleInstance>> acquire(const std::filesystem::path& folder,
                                                         std::string_view identifier, const HandOver& self);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Role role() const { return role_; }

  // First instance only: serves hand-overs from the default GLib main context; `on_hand_over` runs
  // on the thread that runs that context (the main thread) once per complete message.
  void listen(std::function<void(const HandOver&)> on_hand_over);

 private:
  struct Connection;
  SingleInstance(Role role, int lock_fd, int listen_fd, std::filesystem::path socket_path);
  void accept_pending();
  bool read_from(Connection* connection);  // false: the connection is done and gone

  Role role_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
  unsigned listen_source_ = 0;
  std::function<void(const HandOver&)> on_hand_over_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

}  // namespace quorvel

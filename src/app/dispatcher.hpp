#pragma once
// The one entry of every page -> host call.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"

namespace quorvel {

// One-shot answer of a call. The shell implements it over the webview's reply; tests and the
// invoke harness over a promise. Thread-safe: an asynchronous command answers from a worker.
class ReplyHandle {
 public:
  virtual ~ReplyHandle() = default;
  virtual void resolve(Reply reply) = 0;
  virtual void reject(std::string sentence) = 0;
};

struct CommandCall {
  std::string name;
  std::optional<JsonIn> args;  // nullopt: the call carried raw bytes, not JSON
  std::unique_ptr<ReplyHandle> reply;
};

// "Command {name} not found": the shell's refusal of a name the dispatcher does not know.
std::string command_not_found(std::string_view name);

class OrderedLane;

class Dispatcher {
 public:
  Dispatcher(Shared& shared, Ports& ports, const std::vector<CommandSpec>& table = command_table());

  // Main thread. true: the call was answered, or handed to a task that will answer it exactly once
  // (a body that throws is answered with a sentence). false: not a command; `call` is untouched and
  // the caller refuses it with command_not_found().
  bool invoke_handler(CommandCall& call);

 private:
  Shared& shared_;
  Ports& ports_;
  const std::vector<CommandSpec>& table_;
  // Shared with the tasks, which may outlive the dispatcher while the shell quits.
  std::shared_ptr<OrderedLane> ordered_;
};

}  // namespace quorvel

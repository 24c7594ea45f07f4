// quorvel-invoke NAME [JSON-ARGS]
// Runs one command through the real dispatcher and command table with the Linux ports and no
// window, waits for its answer and prints it: the reply on stdout (exit 0), or the rejection
// sentence on stderr (exit 1). Events emitted meanwhile are printed to stderr.
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <string>

#include "app/dispatcher.hpp"
#include "wiring/linux_ports.hpp"

namespace quorvel {
namespace {

struct Outcome {
  bool resolved = false;
  Reply reply;
  std::string sentence;
};

class PromiseReply final : public ReplyHandle {
 public:
  explicit PromiseReply(std::promise<Outcome> done) : done_(std::move(done)) {}
  void resolve(Reply reply) override { done_.set_value({true, std::move(reply), {}}); }
  void reject(std::string sentence) override { done_.set_value({false, {}, std::move(sentence)}); }

 private:
  std::promise<Outcome> done_;
};

class StderrEventSink final : public EventSink {
 public:
  Status emit(std::string_view name, const Json& payload) override {
    if (!is_valid_event_name(name)) return fail("invalid event name: " + std::string(name));
    std::lock_guard lock(mutex_);
    std::cerr << "event " << name << " " << dump_compact(payload) << "\n";
    return {};
  }

 private:
  std::mutex mutex_;
};

std::string describe_bytes(const std::string& body) {
  static const char hex[] = "0123456789abcdef";
  constexpr std::size_t shown = 32;
  std::string out = std::to_string(body.size()) + " bytes";
  if (body.empty()) return out;
  out += ": ";
  for (std::size_t i = 0; i < body.size() && i < shown; ++i) {
    const auto c = static_cast<unsigned char>(body[i]);
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  if (body.size() > shown) out += "...";
  return out;
}

int run(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: quorvel-invoke NAME [JSON-ARGS]\n";
    return 2;
  }
  const std::string name = argv[1];
  // The page always sends an object, an empty one for commands without arguments.
  JsonIn args = JsonIn::object();
  if (argc == 3) {
    try {
      args = JsonIn::parse(argv[2]);
    } catch (const JsonIn::parse_error& e) {
      std::cerr << "quorvel-invoke: the arguments are not valid JSON: " << e.what() << "\n";
      return 1;
    }
  }

  auto [sender, receiver] = MediaChannel::make();
  Shared shared(sender, std::chrono::steady_clock::now());
  Ports ports = make_linux_ports();
  ports.events = std::make_shared<StderrEventSink>();
  Dispatcher dispatcher(shared, ports);

  std::promise<Outcome> promise;
  std::future<Outcome> answer = promise.get_future();
  CommandCall call{name, std::move(args), std::make_unique<PromiseReply>(std::move(promise))};
  if (!dispatcher.invoke_handler(call)) {
    std::cerr << command_not_found(name) << "\n";
    return 1;
  }
  const Outcome outcome = answer.get();
  if (!outcome.resolved) {
    std::cerr << outcome.sentence << "\n";
    return 1;
  }
  if (outcome.reply.kind == Reply::Kind::Bytes)
    std::cout << describe_bytes(outcome.reply.body) << "\n";
  else
    std::cout << outcome.reply.body << "\n";
  return 0;
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) { return quorvel::run(argc, argv); }

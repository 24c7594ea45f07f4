// quorvel-invoke [--threads SECONDS] NAME [JSON-ARGS]
// Runs one command through the real dispatcher and command table with the Linux ports, the app's
// stores and no window, waits for its answer and prints it: the reply on stdout (exit 0), or the
// rejection sentence on stderr (exit 1). JSON-ARGS "-" reads them from stdin: one argument takes
// 128 KiB at most, less than an image's Base64 text. Events emitted meanwhile, and whatever a library prints
// on its own, go to stderr: stdout holds the reply alone, for a script to parse. With
// --threads, the setup step's background threads (usage tracker, samplers, watchers) run for
// SECONDS before the command, so what they keep current can be driven from outside.
// Like the app, it leaves with _Exit: background threads and pool jobs (a brightness change still
// inside XRandR) may still run, and nothing they use is destroyed under them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "common/file_size_signal.hpp"
#include "common/json_read.hpp"
#include "common/sqlite_files.hpp"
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

constexpr const char* kUsage = "usage: quorvel-invoke [--threads SECONDS] NAME [JSON-ARGS]\n";

// A number of seconds: a plain non-negative decimal ("5", "0.5").
std::optional<double> read_seconds(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(seconds)) return std::nullopt;
  return seconds;
}

// Writes all of `text` to `fd`; false when the write fails (a closed pipe).
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The arguments' JSON text as given, or read from stdin for "-"; nullopt when it is not JSON or
// cannot be read. The text read goes once it is parsed, as the shell's does.
std::optional<JsonIn> read_arguments(std::string_view given) {
  if (given != "-") return parse_json_arguments(given);
  std::string text;
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)) text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(STDIN_FILENO, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return parse_json_arguments(text);
}

int run(int argc, char** argv, int reply_fd) {
  int next = 1;
  std::optional<double> threads_for;
  if (next < argc && std::string(argv[next]) == "--threads") {
    if (next + 1 >= argc || !(threads_for = read_seconds(argv[next + 1]))) {
      std::cerr << kUsage;
      return 2;
    }
    next += 2;
  }
  if (argc - next < 1 || argc - next > 2) {
    std::cerr << kUsage;
    return 2;
  }
  const std::string name = argv[next];
  // The page always sends an object, an empty one for commands without arguments. The text is
  // read as the shell reads the page's: anything it would refuse (a number such as 1e400 that no
  // double holds included) is refused with the shell's sentence.
  JsonIn args = JsonIn::object();
  if (argc - next == 2) {
    std::optional<JsonIn> parsed = read_arguments(argv[next + 1]);
    if (!parsed) {
      std::cerr << "The arguments are not valid JSON.\n";
      return 1;
    }
    args = std::move(*parsed);
  }

  // Before any thread may open a database, as the app does.
  keep_sqlite_to_ordinary_files();
  // What the tasks and background threads use lives until the process ends.
  auto [sender, receiver] = MediaChannel::make();
  auto shared = std::make_shared<Shared>(sender, std::chrono::steady_clock::now());
  Ports& ports = *new Ports(make_linux_ports());
  ports.events = std::make_shared<StderrEventSink>();
  if (Status stores = open_app_stores(); !stores) {
    std::cerr << stores.error() << "\n";
    return 101;  // the app stops its start-up the same way
  }
  if (threads_for) {
    if (Status started = start_background_threads(ports, std::move(receiver), shared, WindowPresence::None); !started) {
      std::cerr << started.error() << "\n";
      return 101;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(*threads_for));
  }
  Dispatcher& dispatcher = *new Dispatcher(*shared, ports);
  new std::shared_ptr<Shared>(shared);  // kept for the tasks and threads that hold a reference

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
    return write_all(reply_fd, describe_bytes(outcome.reply.body) + "\n") ? 0 : 1;
  // Written as it is: a copy of a long reply (an image's Base64 text) would double what the
  // command's own memory figures show.
  return write_all(reply_fd, outcome.reply.body) && write_all(reply_fd, "\n") ? 0 : 1;
}

// Libraries print to stdout themselves (libddcutil: "No video cards found", "Unable to open
// directory /sys/class/drm..."). The process's stdout becomes stderr before anything runs, and the
// reply alone goes to the stdout it was started with. -1 when that cannot be arranged: the reply
// then shares stdout as before.
int keep_stdout_for_the_reply() {
  const int reply_fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (reply_fd < 0) return -1;
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    ::close(reply_fd);
    return -1;
  }
  return reply_fd;
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  quorvel::survive_file_size_limit();  // as the app: a write past the file-size limit fails, reported
  const int reply_fd = quorvel::keep_stdout_for_the_reply();
  const int status = quorvel::run(argc, argv, reply_fd >= 0 ? reply_fd : STDOUT_FILENO);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(status);
}

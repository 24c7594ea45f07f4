// Every command's arguments as the page could send them, through the real dispatcher and command
// table. The first byte picks the command; the rest is the "args" text of the bridge message (not
// JSON: the bridge refuses it) or, when the byte's top bit is set, a call that carried raw bytes.
//
// The ports are all absent, so no command reaches the desktop; files go to a private folder given
// as HOME and data folder; every web request goes to a proxy on loopback that is not there.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <unistd.h>

#include "app/dispatcher.hpp"
#include "common/json_read.hpp"
#include "wiring/linux_ports.hpp"

namespace {

using namespace quorvel;

// Commands left out: their arguments name files anywhere on this machine, which they read, write
// or hand to another program. Their parsers of file contents have targets of their own.
const std::set<std::string_view> kTouchesArbitraryFiles = {
    "estimate_image", "image_png", "convert_image", "drag_files_out", "drag_bytes_out", "usage_export", "reveal_file",
};

class Answer final : public ReplyHandle {
 public:
  explicit Answer(std::promise<void> done) : done_(std::move(done)) {}
  void resolve(Reply reply) override {
    if (reply.kind == Reply::Kind::JsonText && !JsonIn::accept(reply.body)) __builtin_trap();
    done_.set_value();
  }
  void reject(std::string sentence) override {
    if (sentence.empty()) __builtin_trap();
    done_.set_value();
  }

 private:
  std::promise<void> done_;
};

struct Host {
  Shared* shared;
  Ports ports;
  std::unique_ptr<Dispatcher> dispatcher;
};

Host& host() {
  static Host* const h = [] {
    auto [sender, receiver] = MediaChannel::make();
    auto* made = new Host{new Shared(sender, std::chrono::steady_clock::now()), Ports{}, nullptr};
    made->ports.events = std::make_shared<SilentEventSink>();
    made->dispatcher = std::make_unique<Dispatcher>(*made->shared, made->ports);
    return made;
  }();
  return *h;
}

std::filesystem::path& private_home() {
  static std::filesystem::path* const home = new std::filesystem::path();
  return *home;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  namespace fs = std::filesystem;
  const fs::path home = fs::temp_directory_path() / ("quorvel-args-fuzz-" + std::to_string(::getpid()));
  fs::create_directories(home);
  private_home() = home;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(private_home(), ignored);
  });
  for (const char* name : {"HOME", "APPDATA", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
    ::setenv(name, home.c_str(), 1);
  for (const char* name : {"ALL_PROXY", "all_proxy", "http_proxy", "https_proxy", "HTTPS_PROXY"})
    ::setenv(name, "http://127.0.0.1:9", 1);
  ::unsetenv("NO_PROXY");
  ::unsetenv("no_proxy");
  for (const char* name : {"QUORVEL_FORECAST_URL", "QUORVEL_AIR_QUALITY_URL", "QUORVEL_GEOCODE_URL", "QUORVEL_IPGEO1_URL",
                           "QUORVEL_IPGEO2_URL", "QUORVEL_RATES_URL", "QUORVEL_LYRICS_URL", "QUORVEL_CURSOR_API_URL",
                           "QUORVEL_CURSOR_WEB_URL", "QUORVEL_MODEL_HUB_URL"})
    ::setenv(name, "https://127.0.0.1:9", 1);
  ::unsetenv("QUORVEL_UPDATE_URL");
  ::unsetenv("DISPLAY");
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent", 1);
  (void)host();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& table = command_table();
  const CommandSpec& spec = table[(data[0] & 0x7f) % table.size()];
  if (kTouchesArbitraryFiles.contains(spec.name)) return 0;

  CommandCall call;
  call.name = std::string(spec.name);
  if ((data[0] & 0x80) == 0) {
    // Read as the bridge reads it.
    auto parsed = parse_json_arguments(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    if (!parsed) return 0;
    call.args = std::move(*parsed);
  }
  std::promise<void> done;
  auto answered = done.get_future();
  call.reply = std::make_unique<Answer>(std::move(done));
  if (!host().dispatcher->invoke_handler(call)) __builtin_trap();
  // Every call is answered exactly once; one that never is shows up as a timeout.
  answered.wait();
  return 0;
}

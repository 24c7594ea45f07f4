// The real command table under web services that accept a connection and never answer: the calls
// waiting on them must not take the threads that other asynchronous commands need.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "common/clock.hpp"
#include "common/thread_pool.hpp"
#include "fakes/recording_event_sink.hpp"
#include "fakes/recording_reply.hpp"
#include "support/https_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

using testing::json_call;
using testing::recording_reply;

TEST(AsyncCommands, ServicesThatNeverAnswerLeaveTheWorkersFree) {
  testing::ScopedTestCa trust;
  auto server = testing::TestServer::start(testing::TestServer::Scheme::Https);
  const std::string base = server->base_url();
  for (const char* path : {"/v1/latest", "/update.json", "/api/get", "/api/search", "/model.onnx"})
    server->on(path, testing::TestResponse::hang());
  testing::ScopedEnv rates("QUORVEL_RATES_URL", base.c_str());
  testing::ScopedEnv update("QUORVEL_UPDATE_URL", base.c_str());
  testing::ScopedEnv lyrics("QUORVEL_LYRICS_URL", base.c_str());
  testing::ScopedEnv hub("QUORVEL_MODEL_HUB_URL", base.c_str());

  auto [sender, receiver] = MediaChannel::make();
  Shared shared(sender, std::chrono::steady_clock::now());
  shared.now_playing_slot.set(NowPlaying{.is_playing = true, .title = std::string("Song")});
  Ports ports;
  ports.clock = &system_clock();
  ports.events = std::make_shared<testing::RecordingEventSink>();
  Dispatcher dispatcher(shared, ports);

  // Twice as many waiting calls as there are workers, of every command that reaches the network.
  const std::string model = base + "/model.onnx";
  const std::vector<std::pair<std::string, std::string>> waiting_calls = {
      {"exchange_rates", "{}"},
      {"check_update", "{}"},
      {"track_lyrics", R"({"title":"Song","artist":"Band","album":"LP","duration":200})"},
      {"model_probe", R"({"url":")" + model + R"(","range":"bytes=0-99"})"},
      {"model_fetch", R"({"url":")" + model + R"("})"},
  };
  std::vector<std::pair<std::string, std::shared_ptr<testing::ReplyLog>>> hung;
  while (hung.size() < 2 * worker_pool().size()) {
    for (const auto& [name, args] : waiting_calls) {
      auto [reply, log] = recording_reply();
      CommandCall call = json_call(name, args, std::move(reply));
      ASSERT_TRUE(dispatcher.invoke_handler(call)) << name;
      hung.emplace_back(name, log);
    }
  }
  // More calls are in flight than there are workers, so a worker is free only if the waiting
  // happens elsewhere. Each call's own time limit (8 s) would end its wait, so none may have
  // answered before the next command does. The calls are not first waited to reach the server:
  // under the sanitizers each fresh TLS connection costs a CPU-heavy parse of the system's
  // certificates, which on a loaded machine can take longer than that time limit.
  for (const auto& [name, waiting] : hung) ASSERT_EQ(waiting->count(), 0u) << name << " answered at once";

  auto [reply, log] = recording_reply();
  CommandCall now_playing = json_call("now_playing", "{}", std::move(reply));
  ASSERT_TRUE(dispatcher.invoke_handler(now_playing));
  const testing::Answer answer = log->wait();
  EXPECT_TRUE(answer.resolved);
  EXPECT_NE(answer.reply.body.find(R"("title":"Song")"), std::string::npos) << answer.reply.body;
  for (const auto& [name, waiting] : hung) EXPECT_EQ(waiting->count(), 0u) << name << " answered first";

  // Stopping the server ends the waits; every call still gets its one answer.
  server.reset();
  for (const auto& [name, waiting] : hung) {
    waiting->wait();
    EXPECT_EQ(waiting->count(), 1u) << name;
  }
}

}  // namespace
}  // namespace quorvel

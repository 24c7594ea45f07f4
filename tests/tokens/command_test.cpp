// token_usage as the page calls it. The process-wide refresher it starts keeps reading this
// process's environment, so the environment is set once, before any test, and never put back.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/dispatcher.hpp"
#include "common/json_read.hpp"
#include "fakes/recording_event_sink.hpp"
#include "fakes/recording_reply.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

class EmptyHome : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<testing::TempDir>();
    ::setenv("HOME", home_->path().c_str(), 1);
    ::unsetenv("USERPROFILE");
    ::unsetenv("XDG_CONFIG_HOME");
  }
  std::unique_ptr<testing::TempDir> home_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new EmptyHome);

TEST(TokenUsageCommand, AnswersFourAbsentToolsOffTheMainThread) {
  auto channel = MediaChannel::make();
  Shared shared(channel.first, std::chrono::steady_clock::now());
  Ports ports;
  ports.events = std::make_shared<testing::RecordingEventSink>();
  Dispatcher dispatcher(shared, ports);

  auto [reply, log] = testing::recording_reply();
  CommandCall call = testing::json_call("token_usage", "{}", std::move(reply));
  ASSERT_TRUE(dispatcher.invoke_handler(call));
  auto answer = log->wait();
  ASSERT_TRUE(answer.resolved) << answer.sentence;
  EXPECT_NE(answer.thread, std::this_thread::get_id());

  auto report = parse_json(answer.reply.body);
  ASSERT_TRUE(report);
  const JsonIn* providers = json_array(*report, "providers");
  ASSERT_NE(providers, nullptr);
  ASSERT_EQ(providers->size(), 4u);
  const char* ids[] = {"cursor", "claude", "codex", "gemini"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(json_text((*providers)[i], "id"), ids[i]);
    EXPECT_EQ(json_bool((*providers)[i], "present"), false);
  }
}

}  // namespace
}  // namespace quorvel

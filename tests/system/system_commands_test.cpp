// The meter, sensor and task commands through the real dispatcher: arguments, fallbacks without
// ports, and the task port's answers.
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "fakes/recording_reply.hpp"

namespace quorvel {
namespace {

// This fake reports process 42 with a title padded by spaces and a 300 MiB working set, and
// reports itself as pid 7, so answers show trimming, the MB conversion and the refusal to end our
// own process.
class OneTask final : public TaskList {
 public:
  std::vector<std::uint32_t> ended;
  std::map<std::uint32_t, std::string> snapshot_process_names() override { return {{42, "gimp"}}; }
  std::vector<TopLevelWindow> top_level_windows() override { return {{42, " GIMP "}}; }
  std::optional<std::uint64_t> working_set_bytes(std::uint32_t) override { return 300u << 20; }
  std::uint32_t self_pid() override { return 7; }
  // Each pid that actually reaches terminate is recorded, which the test checks afterwards.
  bool terminate(std::uint32_t pid) override {
    ended.push_back(pid);
    return true;
  }
};

class SystemCommands : public ::testing::Test {
 protected:
  // channel_ is declared before shared_, so it exists when shared_ takes its sender half.
  SystemCommands() : channel_(MediaChannel::make()), shared_(channel_.first, std::chrono::steady_clock::now()) {}
  testing::Answer call(const std::string& name, std::string_view args) {
    return testing::dispatch(shared_, ports_, name, args);
  }
  std::pair<MediaChannel::Sender, MediaChannel::Receiver> channel_;
  Shared shared_;
  // The ports start empty, which gives the fallback answers checked first.
  Ports ports_;
};

TEST_F(SystemCommands, WithoutPortsEveryAnswerFallsBack) {
  EXPECT_EQ(call("sensor_status", "{}").reply.body, R"({"mic":false,"camera":false})");
  EXPECT_EQ(call("running_apps", "{}").reply.body, "[]");
  EXPECT_EQ(call("end_app", R"({"pid":1234})").reply.body, "false");
  EXPECT_EQ(call("system_stats", "{}").reply.body.substr(0, 7), R"({"cpu":)");
}

TEST_F(SystemCommands, TasksThroughThePort) {
  auto tasks = std::make_shared<OneTask>();
  ports_.tasks = tasks;
  EXPECT_EQ(call("running_apps", "{}").reply.body, R"([{"pid":42,"name":"gimp","title":"GIMP","memoryMb":300}])");
  EXPECT_EQ(call("end_app", R"({"pid":42})").reply.body, "true");
  EXPECT_EQ(call("end_app", R"({"pid":7})").reply.body, "false");  // our own process
  EXPECT_EQ(tasks->ended, (std::vector<std::uint32_t>{42}));
  // The rejected inputs are a negative pid, a string, 4294967296 (one past the largest 32-bit
  // value) and a missing pid; none of them resolves.
  for (const char* bad : {R"({"pid":-1})", R"({"pid":"42"})", R"({"pid":4294967296})", "{}"})
    EXPECT_FALSE(call("end_app", bad).resolved) << bad;
  // None of the rejected calls reached terminate.
  EXPECT_TRUE(tasks->ended.size() == 1);
}

}  // namespace
}  // namespace quorvel

// One real reading through the developer harness: the Linux adapters on this machine.
#include <gtest/gtest.h>

#include <string>

#include "common/json.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

// The harness's standard output for one command.
std::string run_invoke(const char* command) {
  return quorvel::testing::run_capture({QUORVEL_INVOKE_PATH, command}).second;
}

TEST(SystemInvoke, ARealReadingHasEveryMeterInOrder) {
  // The harness opens the app's stores: they go to a folder of the test's own.
  quorvel::testing::TempDir data;
  quorvel::testing::ScopedEnv appdata("APPDATA", nullptr);
  quorvel::testing::ScopedEnv xdg("XDG_DATA_HOME", data.path().c_str());
  const quorvel::Json stats = quorvel::Json::parse(run_invoke("system_stats"));
  std::vector<std::string> keys;
  for (const auto& [key, value] : stats.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"cpu", "cpuTemp", "ram", "battery", "disk", "downBps", "upBps"}));
  EXPECT_EQ(stats["cpu"], 0.0);  // the first reading of a process has no interval
  EXPECT_GT(stats["ram"].get<double>(), 0.0);
  EXPECT_LE(stats["ram"].get<double>(), 100.0);
  ASSERT_TRUE(stats["disk"].is_number());  // the home folder's file system
  EXPECT_GT(stats["disk"].get<double>(), 0.0);
  EXPECT_EQ(stats["downBps"], 0.0);  // the network sampler has not measured yet
}

}  // namespace

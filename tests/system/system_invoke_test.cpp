// One real reading through the developer harness: the Linux adapters on this machine.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "common/json.hpp"

extern char** environ;

namespace {

std::string run_invoke(const char* command) {
  int out[2];
  if (::pipe(out) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char* argv[] = {const_cast<char*>(QUORVEL_INVOKE_PATH), const_cast<char*>(command), nullptr};
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  if (spawned == 0) ::waitpid(pid, nullptr, 0);
  return text;
}

TEST(SystemInvoke, ARealReadingHasEveryMeterInOrder) {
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

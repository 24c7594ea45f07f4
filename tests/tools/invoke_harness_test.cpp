// The developer harness as a user runs it: the real binary, its output streams and exit status.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

struct HarnessRun {
  int status = -1;
  std::string out, err;
};

std::string drain(int fd) {
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

HarnessRun invoke(std::vector<std::string> args) {
  args.insert(args.begin(), QUORVEL_INVOKE_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2], err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  HarnessRun run;
  run.out = drain(out[0]);  // outputs are a line or two: no risk of filling the other pipe
  run.err = drain(err[0]);
  if (spawned != 0) return run;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return run;
}

TEST(InvokeHarness, UnknownNameIsRefusedWithTheShellsSentence) {
  const HarnessRun run = invoke({"no_such_command ", "{}"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "Command no_such_command  not found\n");
  EXPECT_EQ(run.out, "");
}

TEST(InvokeHarness, ArgumentsThatAreNotJsonAreRefusedBeforeDispatch) {
  const HarnessRun run = invoke({"system_stats", "{\"width\": 1"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("the arguments are not valid JSON"), std::string::npos) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(InvokeHarness, WrongUsageExplainsItself) {
  const HarnessRun run = invoke({});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("usage: quorvel-invoke NAME [JSON-ARGS]"), std::string::npos);
}

}  // namespace

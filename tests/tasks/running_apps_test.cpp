// Which processes the task list shows, in which order, and which may be ended.
#include <gtest/gtest.h>

#include "tasks/running_apps.hpp"

namespace quorvel {
namespace {

class FakeTasks final : public TaskList {
 public:
  std::map<std::uint32_t, std::string> names;
  std::vector<TopLevelWindow> windows;
  std::map<std::uint32_t, std::uint64_t> memory;
  std::uint32_t own = 500;
  std::vector<std::uint32_t> terminated;
  bool terminate_ok = true;

  std::map<std::uint32_t, std::string> snapshot_process_names() override { return names; }
  std::vector<TopLevelWindow> top_level_windows() override { return windows; }
  std::optional<std::uint64_t> working_set_bytes(std::uint32_t pid) override {
    const auto it = memory.find(pid);
    if (it == memory.end()) return std::nullopt;
    return it->second;
  }
  std::uint32_t self_pid() override { return own; }
  bool terminate(std::uint32_t pid) override {
    terminated.push_back(pid);
    return terminate_ok;
  }
};

constexpr std::uint64_t MiB = 1 << 20;

TEST(RunningApps, OneRowPerProcessFromItsFirstTitledWindow) {
  FakeTasks tasks;
  tasks.names = {{10, "firefox-esr"}, {20, "code"}, {30, "Xorg"}, {500, "quorvel"}, {40, "QUORVEL"}, {60, "CSRSS.EXE"}};
  tasks.windows = {
      {10, "  Inbox — Mozilla Firefox \n"},
      {10, "Downloads"},
      {20, "\xe2\x80\x83\xc2\xa0 "},   // em space and no-break space only: skipped
      {20, "notes.md - Code"},
      {500, "Quorvel"},                 // our own window
      {40, "another build of us"},      // our executable name, any case
      {60, "protected"},
      {0, "no owner"},
      {70, "not in the snapshot"},
  };
  tasks.memory = {{10, 812 * MiB + 5}, {20, 812 * MiB}, {70, 3 * MiB}};
  const std::string json = dump_compact(to_json(running_apps(tasks)));
  EXPECT_EQ(json,
            R"([{"pid":10,"name":"firefox-esr","title":"Inbox — Mozilla Firefox","memoryMb":812},)"
            R"({"pid":20,"name":"code","title":"notes.md - Code","memoryMb":812},)"
            R"({"pid":70,"name":"","title":"not in the snapshot","memoryMb":3}])");
}

TEST(RunningApps, HeaviestFirstThenTitleBytesAndAtMostForty) {
  FakeTasks tasks;
  for (std::uint32_t pid = 1000; pid < 1050; ++pid) {
    tasks.windows.push_back({pid, "app " + std::to_string(pid)});
    tasks.names[pid] = "app";
    tasks.memory[pid] = (pid - 1000) * MiB;  // 0 .. 49 MiB
  }
  tasks.windows.push_back({2000, "unreadable"});  // memory cannot be read: 0, sorted last
  const auto apps = running_apps(tasks);
  ASSERT_EQ(apps.size(), 40u);
  EXPECT_EQ(apps.front().pid, 1049u);
  EXPECT_EQ(apps.back().pid, 1010u);  // the 40 largest working sets

  FakeTasks ties;
  ties.windows = {{1, "beta"}, {2, "Zed"}, {3, "alpha"}, {4, "Zed"}};
  const auto sorted = running_apps(ties);
  std::vector<std::uint32_t> order;
  for (const auto& a : sorted) order.push_back(a.pid);
  EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 4, 3, 1}));  // bytes: capitals first; equal rows keep their order
}

TEST(EndApp, RefusalsBeforeAnyAttempt) {
  FakeTasks tasks;
  tasks.names = {{700, "LSASS.exe"}, {800, "gedit"}};
  for (std::uint32_t pid : {0u, 4u, 500u, 700u}) EXPECT_FALSE(end_app(tasks, pid)) << pid;
  EXPECT_TRUE(tasks.terminated.empty());

  EXPECT_TRUE(end_app(tasks, 800));
  EXPECT_TRUE(end_app(tasks, 900));  // not in the snapshot: not refused here
  tasks.terminate_ok = false;        // gone, or another user's
  EXPECT_FALSE(end_app(tasks, 800));
  EXPECT_EQ(tasks.terminated, (std::vector<std::uint32_t>{800, 900, 800}));
}

TEST(TrimWhiteSpace, UnicodeBlanksAtBothEnds) {
  EXPECT_EQ(trim_white_space("\t\xe3\x80\x80title\xe2\x80\xa8 "), "title");
  EXPECT_EQ(trim_white_space("a\xc2\xa0" "b"), "a\xc2\xa0" "b");  // inner blanks stay
  EXPECT_EQ(trim_white_space("\xe2\x80\x8b"), "\xe2\x80\x8b");       // zero-width space is not white space
  EXPECT_EQ(trim_white_space("caf\xc3\xa9"), "caf\xc3\xa9");
}

}  // namespace
}  // namespace quorvel

// Two processes writing one data folder at the same time (the app and the developer harness do):
// every change of both must end up in the files.
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "calendar/calendar_files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
using testing::ChildProcess;
using testing::TempDir;

TEST(CalendarProcesses, TwoWritersOnOneFolderKeepEveryChange) {
  TempDir dir;
  constexpr int kEach = 20;
  ChildProcess a({CALENDAR_WRITER_PATH, dir.path().string(), "a", std::to_string(kEach)});
  ChildProcess b({CALENDAR_WRITER_PATH, dir.path().string(), "b", std::to_string(kEach)});
  // Both have read the (empty) files before either writes.
  ASSERT_EQ(a.next_line(), "ready");
  ASSERT_EQ(b.next_line(), "ready");
  std::ofstream(dir.path() / "go").put('\n');
  const std::string done_a = a.next_line(std::chrono::seconds(60));
  const std::string done_b = b.next_line(std::chrono::seconds(60));
  ASSERT_TRUE(done_a.starts_with("done ")) << done_a;
  ASSERT_TRUE(done_b.starts_with("done ")) << done_b;
  // The shared link was accepted exactly once.
  EXPECT_EQ(std::stoi(done_a.substr(5)) + std::stoi(done_b.substr(5)), 1);

  CalendarFiles files([&] { return dir.path(); });
  const auto events = files.local_events.load();
  EXPECT_EQ(events.size(), 2u * kEach);
  std::set<std::string> event_ids;
  for (const auto& e : events) event_ids.insert(e.id);
  EXPECT_EQ(event_ids.size(), events.size());

  const auto sources = files.sources.load();
  EXPECT_EQ(sources.size(), 2u * kEach + 1);
  std::set<std::string> urls, ids;
  for (const auto& s : sources) {
    urls.insert(s.url);
    ids.insert(s.id);
  }
  EXPECT_EQ(urls.size(), sources.size());
  EXPECT_EQ(ids.size(), sources.size());
  const auto cache = files.cache.load();
  std::set<std::string> cached;
  for (const auto& e : cache) cached.insert(e.source_id);
  EXPECT_EQ(cached, ids);
}

}  // namespace
}  // namespace quorvel

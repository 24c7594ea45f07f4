#include "notices/record_backlog.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

NoticeToRecord notice(const char* server, std::uint32_t id, std::string summary, std::size_t body_bytes = 0) {
  NoticeToRecord n;
  n.server = server;
  n.server_id = id;
  n.summary = std::move(summary);
  n.body.assign(body_bytes, 'x');
  return n;
}

// The database keeps only the newest rows, so only as many wait; one flood of large texts cannot
// hold more than the memory bound, yet the newest notification always waits.
TEST(RecordBacklog, TheOldestGiveWayPastEitherBound) {
  RecordBacklog backlog;
  for (std::uint32_t i = 1; i <= RecordBacklog::kMaxWaiting + 3; ++i) backlog.add(notice(":1.5", i, "n"));
  EXPECT_EQ(backlog.size(), RecordBacklog::kMaxWaiting);
  EXPECT_EQ(backlog.front().server_id, 4u);

  RecordBacklog large;
  large.add(notice(":1.5", 1, "first", RecordBacklog::kMaxWaitingBytes / 2));
  large.add(notice(":1.5", 2, "second", RecordBacklog::kMaxWaitingBytes / 2));
  EXPECT_EQ(large.size(), 1u);
  EXPECT_EQ(large.front().summary, "second");
  large.add(notice(":1.5", 3, "alone too large", RecordBacklog::kMaxWaitingBytes + 1));
  ASSERT_EQ(large.size(), 1u);
  EXPECT_EQ(large.front().summary, "alone too large");
}

// A replacement of one still waiting takes its place (and the row that one replaces); the same
// id from another server, or from a server that has gone, is another notification.
TEST(RecordBacklog, AReplacementTakesTheWaitingOnesPlace) {
  RecordBacklog backlog;
  NoticeToRecord first = notice(":1.5", 7, "10%");
  first.replacing = 42;
  backlog.add(first);
  backlog.add(notice(":1.5", 8, "other"));
  EXPECT_FALSE(backlog.replace(notice(":1.9", 7, "another server's 7")));
  backlog.closed(":1.5", 7);
  ASSERT_TRUE(backlog.replace(notice(":1.5", 7, "90%")));
  ASSERT_EQ(backlog.size(), 2u);
  EXPECT_EQ(backlog.front().summary, "90%");
  EXPECT_EQ(backlog.front().replacing, 42);
  EXPECT_TRUE(backlog.front().open);  // shown again

  backlog.server_gone(":1.5");
  EXPECT_TRUE(backlog.front().server.empty());
  EXPECT_FALSE(backlog.front().open);
  EXPECT_FALSE(backlog.replace(notice(":1.5", 7, "after the server left")));
}

}  // namespace
}  // namespace quorvel

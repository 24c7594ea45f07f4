// The screen-time commands through the real dispatcher and command table, over the process-wide
// store: argument keys, rejections and the JSON each answers.
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "fakes/recording_reply.hpp"
#include "support/temp_dir.hpp"
#include "usage/usage_fakes.hpp"
#include "usage/usage_store.hpp"

namespace quorvel {
namespace {

class UsageCommands : public ::testing::Test {
 protected:
  UsageCommands() : channel_(MediaChannel::make()), shared_(channel_.first, std::chrono::steady_clock::now()) {}

  testing::Answer call(const std::string& name, std::string_view args) {
    return testing::dispatch(shared_, ports_, name, args);
  }
  std::string body(const std::string& name, std::string_view args) {
    const testing::Answer a = call(name, args);
    EXPECT_TRUE(a.resolved) << name << ": " << a.sentence;
    return a.reply.body;
  }

  std::pair<MediaChannel::Sender, MediaChannel::Receiver> channel_;
  Shared shared_;
  Ports ports_;
};

// One test: the process-wide store can be filled only once.
TEST_F(UsageCommands, AnswerBeforeAndAfterTheStoreOpens) {
  EXPECT_EQ(body("usage_today", "{}"), "0");
  EXPECT_EQ(body("usage_app", R"({"appId":"code"})"), "null");
  EXPECT_EQ(body("usage_focus_begin", "{}"), "0");
  EXPECT_EQ(body("usage_focus_end", R"({"id":1})"), "[]");
  EXPECT_EQ(body("usage_export", R"({"kind":"csv"})"), "\"\"");
  EXPECT_FALSE(call("usage_clear", "{}").resolved) << "nothing can be cleared without a store";
  EXPECT_TRUE(body("usage_report", R"({"range":"today"})").starts_with(R"({"prefs":{"enabled":true,"paused":false,"idleMinutes":15,"retentionDays":90},"screenSeconds":0,)"));

  testing::TempDir dir;
  static testing::FakeUsageTime time;
  time.now = 1710014400;
  ASSERT_TRUE(open_usage_store(usage_store_slot(), dir.path() / "usage.db", time));
  testing::exec_sql(dir.path() / "usage.db", "INSERT INTO apps VALUES ('code', 'Code', 'Code.exe', '', 'Development', NULL, 0, 1, 1);"
                                             "INSERT INTO sessions (app_id, started_at, ended_at, duration_seconds, day) "
                                             "VALUES ('code', 1710010000, 1710010600, 600, '2024-03-09')");

  EXPECT_EQ(body("usage_today", "{}"), "600");
  EXPECT_EQ(body("usage_configure", R"({"enabled":true,"paused":false,"idleMinutes":5,"retentionDays":30})"), "null");
  EXPECT_EQ(body("usage_set_category", R"({"appId":"code","category":"Deep, work"})"), "null");
  EXPECT_EQ(body("usage_export", R"({"kind":"csv"})"),
            R"("date,app,category,duration_seconds\n2024-03-09,\"Code\",\"Deep, work\",600\n")");
  EXPECT_TRUE(body("usage_report", R"({"range":"week"})").starts_with(R"({"prefs":{"enabled":true,"paused":false,"idleMinutes":5,"retentionDays":30},"screenSeconds":600,)"));
  EXPECT_TRUE(body("usage_app", R"({"appId":"code"})").starts_with(R"({"id":"code","name":"Code","category":"Deep, work","today":600,)"));
  EXPECT_EQ(body("usage_focus_begin", "{}"), "1");
  EXPECT_EQ(body("usage_focus_end", R"({"id":1})"), "[]");
  EXPECT_EQ(body("usage_clear", "{}"), "null");
  EXPECT_EQ(body("usage_today", "{}"), "0");
}

TEST_F(UsageCommands, RejectUndecodableArguments) {
  const std::pair<const char*, const char*> bad[] = {
      {"usage_report", "{}"},
      {"usage_report", R"({"range":7})"},
      {"usage_app", R"({"app_id":"code"})"},
      {"usage_configure", R"({"enabled":true,"paused":false,"idleMinutes":1.5,"retentionDays":90})"},
      {"usage_configure", R"({"enabled":1,"paused":false,"idleMinutes":1,"retentionDays":90})"},
      {"usage_configure", R"({"enabled":true,"paused":false,"idleMinutes":1e30,"retentionDays":90})"},
      {"usage_set_category", R"({"appId":"code"})"},
      {"usage_focus_end", R"({"id":"1"})"},
      {"usage_export", R"({"kind":null})"},
  };
  for (const auto& [name, args] : bad) {
    const testing::Answer a = call(name, args);
    EXPECT_FALSE(a.resolved) << name << " " << args;
  }
}

}  // namespace
}  // namespace quorvel

// Screen-time changes on a disk that takes no more bytes, through the real dispatcher over the
// process-wide store: a change that could not be stored is refused (or answers its failure
// value), and neither the file nor what the store reports has changed.
#include <gtest/gtest.h>

#include "app/dispatcher.hpp"
#include "fakes/recording_reply.hpp"
#include "support/full_disk.hpp"
#include "support/temp_dir.hpp"
#include "usage/usage_fakes.hpp"
#include "usage/usage_store.hpp"

namespace quorvel {
namespace {

std::string everything(const std::filesystem::path& db) {
  return testing::query_text(db, "SELECT key || '=' || value FROM prefs ORDER BY key") + "\n" +
         testing::query_text(db, "SELECT * FROM apps ORDER BY id") + "\n" +
         testing::query_text(db, "SELECT * FROM sessions ORDER BY id");
}

TEST(UsageFullDisk, ChangesThatCannotBeStoredAreRefusedAndChangeNothing) {
  auto [sender, receiver] = MediaChannel::make();
  Shared shared(sender, std::chrono::steady_clock::now());
  Ports ports;
  auto call = [&](const std::string& name, std::string_view args) { return testing::dispatch(shared, ports, name, args); };

  testing::TempDir dir;
  static testing::FakeUsageTime time;
  time.now = 1710014400;  // 2024-03-09 20:00 UTC
  const auto db = dir.path() / "usage.db";
  ASSERT_TRUE(open_usage_store(usage_store_slot(), db, time));
  testing::exec_sql(db, "INSERT INTO apps VALUES ('code', 'Code', 'Code.exe', '', 'Development', NULL, 0, 1, 1);"
                        "INSERT INTO sessions (app_id, started_at, ended_at, duration_seconds, day) "
                        "VALUES ('code', 1710010000, 1710010600, 600, '2024-03-09')");
  // What the store holds in memory: its settings and today's totals.
  auto reported = [&] {
    const std::string report = call("usage_report", R"({"range":"today"})").reply.body;
    return report.substr(0, report.find(",\"apps\""));
  };
  const std::string report_before = reported();
  ASSERT_EQ(report_before,
            R"({"prefs":{"enabled":true,"paused":false,"idleMinutes":15,"retentionDays":90},"screenSeconds":600,)"
            R"("yesterdaySeconds":0,"deltaPercent":100.0,"appCount":1,"sessionCount":1,"longestSeconds":600)");

  const std::string long_category(200 * 1024, 'c');
  struct Case {
    const char* name;
    std::string args;
    bool may_reach_size;  // false: no byte may be written; true: the file may not grow
    const char* failure_value;  // the answer instead of a refusal, or null
  } cases[] = {
      {"usage_configure", R"({"enabled":false,"paused":true,"idleMinutes":0,"retentionDays":1})", false, nullptr},
      {"usage_set_category", R"({"appId":"code","category":"Deep work"})", false, nullptr},
      {"usage_set_category", R"({"appId":"code","category":")" + long_category + R"("})", true, nullptr},
      {"usage_clear", "{}", false, nullptr},
      {"usage_focus_begin", "{}", false, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.may_reach_size ? " (file may not grow)" : " (nothing may be written)"));
    const std::string before = everything(db);
    testing::Answer answer;
    {
      testing::ScopedFileSizeLimit full(c.may_reach_size ? static_cast<rlim_t>(std::filesystem::file_size(db)) : 0);
      answer = call(c.name, c.args);
    }
    if (c.failure_value) {
      EXPECT_TRUE(answer.resolved);
      EXPECT_EQ(answer.reply.body, c.failure_value);
    } else {
      EXPECT_FALSE(answer.resolved) << "answered " << answer.reply.body.substr(0, 80);
      EXPECT_FALSE(answer.sentence.empty());
    }
    EXPECT_EQ(everything(db), before);
    EXPECT_EQ(reported(), report_before);
  }

  // Room again: the store goes on where it was; the refused focus did not use up its id.
  EXPECT_EQ(call("usage_focus_begin", "{}").reply.body, "1");
  EXPECT_EQ(call("usage_clear", "{}").reply.body, "null");
  EXPECT_EQ(testing::query_text(db, "SELECT count(*) FROM sessions"), "0");
}

}  // namespace
}  // namespace quorvel

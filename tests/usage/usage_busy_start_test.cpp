// Start-up while another process holds the usage database with an exclusive lock, through the
// real dispatcher over the process-wide store: start-up goes on at once, nothing answers as if the
// settings were known until they are read, and they are read once the lock goes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "app/dispatcher.hpp"
#include "fakes/recording_reply.hpp"
#include "support/temp_dir.hpp"
#include "usage/usage_fakes.hpp"
#include "usage/usage_store.hpp"

namespace quorvel {
namespace {

TEST(UsageBusyStart, TheStoreOpensWithoutTheSettingsAndReadsThemOnceTheLockGoes) {
  auto [sender, receiver] = MediaChannel::make();
  Shared shared(sender, std::chrono::steady_clock::now());
  Ports ports;
  auto call = [&](const std::string& name, std::string_view args) { return testing::dispatch(shared, ports, name, args); };

  testing::TempDir dir;
  static testing::FakeUsageTime time;
  const auto db = dir.path() / "usage.db";
  ASSERT_TRUE(UsageStore::open(db, time));  // the schema
  testing::exec_sql(db, "INSERT INTO prefs VALUES ('enabled', '0'), ('paused', '1'), ('idle_secs', '1800')");

  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

  ASSERT_TRUE(open_usage_store(usage_store_slot(), db, time)) << "a busy file is not one that cannot be opened";
  // The settings are unknown: nothing may present the defaults (tracking on) as the user's.
  const testing::Answer report = call("usage_report", R"({"range":"today"})");
  EXPECT_FALSE(report.resolved) << report.reply.body.substr(0, 120);
  EXPECT_FALSE(call("usage_configure", R"({"enabled":true,"paused":false,"idleMinutes":5,"retentionDays":90})").resolved);
  EXPECT_FALSE(call("usage_clear", "{}").resolved);
  EXPECT_EQ(call("usage_focus_begin", "{}").reply.body, "0");

  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  // Read again in the background: wait for it (bounded) instead of for a fixed time.
  testing::Answer loaded;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < until;) {
    loaded = call("usage_report", R"({"range":"today"})");
    if (loaded.resolved) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(loaded.resolved) << "the settings were never read: " << loaded.sentence;
  EXPECT_TRUE(loaded.reply.body.starts_with(R"({"prefs":{"enabled":false,"paused":true,"idleMinutes":30,"retentionDays":90},)"))
      << loaded.reply.body.substr(0, 120);
}

}  // namespace
}  // namespace quorvel

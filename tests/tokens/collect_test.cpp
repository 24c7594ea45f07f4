// The whole report from the four readers, and the cache the refresher and the command share.
#include "tokens/collect.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/temp_dir.hpp"
#include "token_fixtures.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace testing;

TEST(CollectAiToolUsage, FourEntriesInOrderWhetherOrNotInstalled) {
  TempDir dir;
  TokenSources sources;
  sources.home = dir.path();
  sources.cursor_app_data = dir.path() / ".config";
  sources.cursor_api_url = "https://127.0.0.1:9";  // never asked: Cursor is not there
  sources.cursor_web_url = "https://127.0.0.1:9";
  sources.now_ms = kNowMs;

  TokenUsageReport report = collect_ai_tool_usage(sources);
  EXPECT_EQ(dump_compact(token_usage_report_json(report)).substr(0, 298),
            R"({"providers":[{"id":"cursor","name":"Cursor","present":false,"plan":null,"meters":[],"tokensUsed":0,)"
            R"("inputTokens":0,"outputTokens":0,"requests":0,"models":[],"days":[],"metric":"",)"
            R"("note":"Cursor isn't signed in on this PC. Open Cursor once, then reopen Tokens."},{"id":"claude","name":"Claude Code")");
  const char* ids[] = {"cursor", "claude", "codex", "gemini"};
  ASSERT_EQ(report.providers.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(report.providers[i].id, ids[i]);
    EXPECT_FALSE(report.providers[i].present);
  }

  write_text(dir.path() / ".codex/sessions/s.jsonl",
             R"({"payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":77}}}})" "\n");
  set_modified(dir.path() / ".codex/sessions/s.jsonl", kNowSeconds);
  report = collect_ai_tool_usage(sources);
  EXPECT_TRUE(report.providers[2].present);
  EXPECT_EQ(report.providers[2].tokens_used, 77u);
  EXPECT_FALSE(report.providers[3].present);

  sources.home.reset();
  sources.cursor_app_data.reset();
  for (const auto& p : collect_ai_tool_usage(sources).providers) EXPECT_FALSE(p.present) << p.id;
}

// A collector that reports how often it ran in the first entry's token count.
struct CountingCollector {
  std::shared_ptr<int> runs = std::make_shared<int>(0);
  TokenUsageReport operator()() const {
    ++*runs;
    TokenUsageReport r;
    r.providers.push_back(absent_provider("cursor", "Cursor", "run"));
    r.providers[0].tokens_used = static_cast<std::uint64_t>(*runs);
    return r;
  }
};

struct RecordingSpawner {
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  bool succeed = true;
  bool operator()(std::function<void()>) const {  // the body would loop for ever: never run here
    ++*calls;
    return succeed;
  }
};

TEST(TokenUsageService, FirstCallCollectsThenAnswersFromTheCache) {
  CountingCollector collect;
  RecordingSpawner spawn;
  TokenUsageService service(collect, spawn);
  EXPECT_EQ(service.cached(), std::nullopt);

  EXPECT_EQ(service.report().providers[0].tokens_used, 1u);
  EXPECT_EQ(service.report().providers[0].tokens_used, 1u);  // any age, unchanged
  EXPECT_EQ(*collect.runs, 1);
  EXPECT_EQ(*spawn.calls, 1);  // the refresher is started by the first call only

  service.refresh_once();
  EXPECT_EQ(service.report().providers[0].tokens_used, 2u);
  service.start_thread();
  EXPECT_EQ(*spawn.calls, 1);
}

TEST(TokenUsageService, AFailedThreadStartIsNotRetriedAndTheCacheStillServes) {
  CountingCollector collect;
  RecordingSpawner spawn{.succeed = false};
  TokenUsageService service(collect, spawn);
  service.start_thread();
  service.start_thread();
  EXPECT_EQ(*spawn.calls, 1);
  (void)service.report();
  (void)service.report();
  EXPECT_EQ(*collect.runs, 1);
  EXPECT_EQ(*spawn.calls, 1);
}

TEST(TokenUsageService, ConcurrentFirstCallersStartOneThread) {
  CountingCollector collect;
  RecordingSpawner spawn;
  TokenUsageService service(collect, spawn);
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) callers.emplace_back([&] { (void)service.report(); });
  for (auto& t : callers) t.join();
  EXPECT_EQ(*spawn.calls, 1);
  EXPECT_TRUE(service.cached().has_value());
}

TEST(TokenUsageService, AFirstCallDuringTheRefreshersFirstCollectionWaitsForItInsteadOfCollectingAgain) {
  std::mutex mutex;
  std::condition_variable cv;
  bool started = false, release = false;
  int runs = 0;
  TokenUsageService service(
      [&] {
        std::unique_lock lock(mutex);
        ++runs;
        started = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        TokenUsageReport r;
        r.providers.push_back(absent_provider("cursor", "Cursor", "one"));
        return r;
      },
      RecordingSpawner{});
  std::thread refresher([&] { service.refresh_once(); });
  {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return started; });
  }
  std::thread caller([&] { EXPECT_EQ(service.report().providers.at(0).note, "one"); });
  // The caller is now waiting (or about to) for the refresher's collection.
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  cv.notify_all();
  refresher.join();
  caller.join();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace quorvel

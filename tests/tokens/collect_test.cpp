// The whole report from the four readers, and the cache the refresher and the command share.
#include "tokens/collect.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "calendar/manual_clock.hpp"
#include "support/gate.hpp"
#include "support/process.hpp"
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

TokenUsageReport named_report(const char* note) {
  TokenUsageReport r;
  r.providers.push_back(absent_provider("cursor", "Cursor", note));
  return r;
}

std::string first_note(const std::optional<TokenUsageReport>& r) {
  return r && !r->providers.empty() ? r->providers[0].note.value_or("") : "<none>";
}

// Ends the refresher's loop from its pause, through the test's own thread wrapper.
struct StopLoop {};

// Collections that give "one", then fail, then give "three".
struct FailingSecondTime {
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
  TokenUsageReport operator()() const {
    const int run = ++*runs;
    if (run == 2) throw std::runtime_error("a reader failed");
    return named_report(run == 1 ? "one" : "three");
  }
};

TEST(TokenUsageService, AFailedCollectionKeepsTheLastReportAndTheNextRoundTriesAgain) {
  TokenUsageService service(FailingSecondTime{}, RecordingSpawner{});
  service.refresh_once();
  EXPECT_EQ(first_note(service.cached()), "one");
  EXPECT_NO_THROW(service.refresh_once());
  EXPECT_EQ(first_note(service.cached()), "one");
  EXPECT_EQ(first_note(service.report()), "one");
  service.refresh_once();
  EXPECT_EQ(first_note(service.cached()), "three");

  // A first call whose own collection fails answers, with nothing to show yet.
  TokenUsageService failing([]() -> TokenUsageReport { throw std::runtime_error("no"); }, RecordingSpawner{});
  EXPECT_TRUE(failing.report().providers.empty());
}

TEST(TokenUsageService, TheRefresherThreadOutlivesACollectionThatThrows) {
  FailingSecondTime collect;
  std::atomic<int> pauses{0};
  std::thread refresher;
  TokenUsageService service(
      collect,
      [&](std::function<void()> body) {
        refresher = std::thread([body = std::move(body)] {
          try {
            body();
          } catch (const StopLoop&) {  // the test's way out of the endless loop
          }
        });
        return true;
      },
      TokenUsageTiming{.pause = [&] {
        if (++pauses == 3) throw StopLoop{};
      }});
  service.start_thread();
  refresher.join();
  EXPECT_EQ(*collect.runs, 3);
  EXPECT_EQ(first_note(service.cached()), "three");
}

TEST(TokenUsageService, ASlowCollectionAnswersTheLastReport) {
  ManualClock clock(1'000'000);
  std::atomic<int> runs{0};
  TokenUsageService service(
      [&] {
        const int run = ++runs;
        // The second collection ran past the limit, so it stopped early.
        if (run == 2) clock.advance(30'001);
        return named_report(run == 1 ? "one" : run == 2 ? "two" : "three");
      },
      RecordingSpawner{}, TokenUsageTiming{.clock = &clock, .limit = std::chrono::seconds(30)});
  service.refresh_once();
  service.refresh_once();
  EXPECT_EQ(first_note(service.cached()), "one");
  EXPECT_EQ(first_note(service.report()), "one");
  service.refresh_once();
  EXPECT_EQ(first_note(service.cached()), "three");

  // Without an earlier report, a slow one is better than none.
  TokenUsageService first_slow(
      [&] {
        clock.advance(30'001);
        return named_report("slow");
      },
      RecordingSpawner{}, TokenUsageTiming{.clock = &clock, .limit = std::chrono::seconds(30)});
  EXPECT_EQ(first_note(first_slow.report()), "slow");
}

TEST(TokenUsageService, ACallerWaitsForAStuckCollectionOnlyUntilItIsSlow) {
  testing::Gate release(std::chrono::seconds(20));
  std::atomic<bool> started{false};
  TokenUsageService service(
      [&] {
        started = true;
        release.wait();
        return named_report("late");
      },
      RecordingSpawner{}, TokenUsageTiming{.limit = std::chrono::milliseconds(50)});
  std::thread refresher([&] { service.refresh_once(); });
  ASSERT_TRUE(wait_until([&] { return started.load(); }));

  // Nothing collected yet, and the collection under way is stuck: an empty report, not a wait.
  EXPECT_TRUE(service.report().providers.empty());
  EXPECT_TRUE(service.report().providers.empty());
  release.open();
  refresher.join();
  EXPECT_EQ(first_note(service.cached()), "late");
}

// Every file the readers open is a FIFO here; opening one to read would wait for a writer for
// ever. A collection that hangs is freed by writers opened from the test, and fails.
TEST(CollectAiToolUsage, FifosInEveryPlaceAreSkippedWithoutBlocking) {
  TempDir dir;
  const fs::path home = dir.path();
  std::vector<fs::path> fifos = {
      home / ".cursor/ai-tracking/ai-code-tracking.db",
      home / ".config/Cursor/User/globalStorage/state.vscdb",
      home / ".codex/state_5.sqlite",
      home / ".codex/sessions/2025/s.jsonl",
      home / ".claude/projects/p/fifo.jsonl",
      home / ".gemini/tmp/session-1.json",
  };
  for (const auto& f : fifos) {
    fs::create_directories(f.parent_path());
    ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0) << f;
  }
  // Beside the FIFOs, a real log still counts.
  write_text(home / ".claude/projects/p/real.jsonl", R"({"usage":{"input_tokens":4,"output_tokens":3}})" "\n");
  set_modified(home / ".claude/projects/p/real.jsonl", kNowSeconds);

  TokenSources sources;
  sources.home = home;
  sources.cursor_app_data = home / ".config";
  sources.cursor_api_url = "https://127.0.0.1:9";
  sources.cursor_web_url = "https://127.0.0.1:9";
  sources.now_ms = kNowMs;
  auto done = std::make_shared<std::promise<TokenUsageReport>>();
  auto report = done->get_future();
  std::thread([sources, done] { done->set_value(collect_ai_tool_usage(sources)); }).detach();
  if (report.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    while (report.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready)
      for (const auto& f : fifos)
        if (int fd = ::open(f.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    FAIL() << "the collection blocked on a FIFO";
  }
  const TokenUsageReport r = report.get();
  ASSERT_EQ(r.providers.size(), 4u);
  EXPECT_TRUE(r.providers[0].present);  // its files are there, only unreadable
  EXPECT_EQ(r.providers[0].requests, 0u);
  EXPECT_EQ(r.providers[0].metric, "");
  EXPECT_EQ(r.providers[1].tokens_used, 7u);
  EXPECT_EQ(r.providers[1].requests, 1u);
  EXPECT_EQ(r.providers[2].tokens_used, 0u);
  EXPECT_EQ(r.providers[3].tokens_used, 0u);
}

TEST(CollectAiToolUsage, ALinkFanOutUnderClaudesProjectsCountsEachLogOnce) {
  TempDir dir;
  const fs::path projects = dir.path() / ".claude/projects";
  for (int level = 0; level <= 14; ++level) {
    const fs::path folder = projects / ("level" + std::to_string(level));
    fs::create_directories(folder);
    if (level < 14)
      for (const char* link : {"a", "b", "c"})
        fs::create_directory_symlink(projects / ("level" + std::to_string(level + 1)), folder / link);
  }
  const fs::path log = projects / "level14" / "s.jsonl";
  write_text(log, R"({"usage":{"total_tokens":50}})" "\n");
  set_modified(log, kNowSeconds);

  TokenSources sources;
  sources.home = dir.path();
  sources.now_ms = kNowMs;
  const TokenUsageReport r = collect_ai_tool_usage(sources);
  EXPECT_EQ(r.providers[1].requests, 1u);
  EXPECT_EQ(r.providers[1].tokens_used, 50u);
}

}  // namespace
}  // namespace quorvel

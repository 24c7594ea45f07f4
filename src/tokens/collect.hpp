#pragma once
// One token-usage report from the four readers, and the process-wide cache that a background
// refresher keeps fresh and `token_usage` answers from.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "common/clock.hpp"

#include "tokens/cli_readers.hpp"
#include "tokens/local_data.hpp"
#include "tokens/records.hpp"

namespace quorvel {

// What the command-line readers keep between collections (see TailCache). One collection at a
// time uses it; the lock makes concurrent ones wait.
struct TokenLogCache {
  std::mutex mutex;
  ClaudeLogCache claude;
  CodexLogCache codex;
  GeminiLogCache gemini;
};

// Cursor (with its service requests), then Claude Code, Codex and Gemini CLI. Never fails.
TokenUsageReport collect_ai_tool_usage(const TokenSources& sources);
// The same, reading only what changed in the logs since the cache last saw them.
TokenUsageReport collect_ai_tool_usage(const TokenSources& sources, TokenLogCache& cache);

// How long one collection may take: Cursor's three requests of at most 8 s each, and the reading
// of the logs. The readers start no new work past it (CollectionDeadline).
inline constexpr std::chrono::milliseconds kTokenCollectionLimit{30'000};

struct TokenUsageTiming {
  const Clock* clock = &system_clock();
  // A collection that takes longer is slow: its report stands in only while there is no earlier
  // one, and nobody waits longer than this for a collection under way.
  std::chrono::milliseconds limit = kTokenCollectionLimit;
  // The refresher's rest between collections.
  std::function<void()> pause = [] { std::this_thread::sleep_for(std::chrono::seconds(20)); };
};

// The cache and its refresher. The cache lock is held only to copy a report in or out.
// Thread-safe.
class TokenUsageService {
 public:
  using Collector = std::function<TokenUsageReport()>;
  // Runs `body` on a new thread of its own; false when no thread could be started.
  using Spawner = std::function<bool(std::function<void()> body)>;

  TokenUsageService(Collector collect, Spawner spawn, TokenUsageTiming timing = {});

  // Starts the refresher once; a failed start is not retried.
  void start_thread();
  // The cached report of any age, else a fresh collection, which is then cached. A collection
  // already under way (the refresher's first) is waited for rather than repeated, but only until
  // it is slow: then the answer is a report without providers.
  TokenUsageReport report();
  // One round of the refresher: collect, then replace the cached report; when a collection is
  // already under way, its report is the round's. A collection that fails (throws) or is slow
  // keeps the last report. Never throws.
  void refresh_once();
  std::optional<TokenUsageReport> cached() const;

 private:
  // Runs one collection, or waits for the one under way, and stores its report.
  TokenUsageReport collect_shared();

  Collector collect_;
  Spawner spawn_;
  TokenUsageTiming timing_;
  std::atomic<bool> started_{false};
  mutable std::mutex mutex_;
  std::condition_variable collected_;
  bool collecting_ = false;
  std::chrono::steady_clock::time_point collection_started_{};
  std::uint64_t collections_ = 0;  // finished collections
  std::optional<TokenUsageReport> cache_;
};

// The process-wide service over this user's files and Cursor's services; its refresher is the
// thread "token-usage", collecting every 20 s after the previous collection ends, each collection
// bounded by kTokenCollectionLimit.
TokenUsageService& token_usage_service();
void start_token_usage_thread();

}  // namespace quorvel

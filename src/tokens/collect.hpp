#pragma once
// One token-usage report from the four readers, and the process-wide cache that a background
// refresher keeps fresh and `token_usage` answers from.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include <condition_variable>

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

// The cache and its refresher. The cache lock is held only to copy a report in or out.
// Thread-safe.
class TokenUsageService {
 public:
  using Collector = std::function<TokenUsageReport()>;
  // Runs `body` on a new thread of its own; false when no thread could be started.
  using Spawner = std::function<bool(std::function<void()> body)>;

  TokenUsageService(Collector collect, Spawner spawn);

  // Starts the refresher once; a failed start is not retried.
  void start_thread();
  // The cached report of any age, else a fresh collection, which is then cached. A collection
  // already under way (the refresher's first) is waited for rather than repeated.
  TokenUsageReport report();
  // One round of the refresher: collect, then replace the cached report; when a collection is
  // already under way, its report is the round's.
  void refresh_once();
  std::optional<TokenUsageReport> cached() const;

 private:
  // Runs one collection, or waits for the one under way, and stores its report.
  TokenUsageReport collect_shared();

  Collector collect_;
  Spawner spawn_;
  std::atomic<bool> started_{false};
  mutable std::mutex mutex_;
  std::condition_variable collected_;
  bool collecting_ = false;
  std::uint64_t collections_ = 0;  // finished collections
  std::optional<TokenUsageReport> cache_;
};

// The process-wide service over this user's files and Cursor's services; its refresher is the
// thread "token-usage", collecting every 20 s after the previous collection ends.
TokenUsageService& token_usage_service();
void start_token_usage_thread();

}  // namespace quorvel

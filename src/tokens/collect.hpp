#pragma once
// One token-usage report from the four readers, and the process-wide cache that a background
// refresher keeps fresh and `token_usage` answers from.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "tokens/local_data.hpp"
#include "tokens/records.hpp"

namespace quorvel {

// Cursor (with its service requests), then Claude Code, Codex and Gemini CLI. Never fails.
TokenUsageReport collect_ai_tool_usage(const TokenSources& sources);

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
  // The cached report of any age, else a fresh collection, which is then cached.
  TokenUsageReport report();
  // One round of the refresher: collect, then replace the cached report.
  void refresh_once();
  std::optional<TokenUsageReport> cached() const;

 private:
  Collector collect_;
  Spawner spawn_;
  std::atomic<bool> started_{false};
  mutable std::mutex mutex_;
  std::optional<TokenUsageReport> cache_;
};

// The process-wide service over this user's files and Cursor's services; its refresher is the
// thread "token-usage", collecting every 20 s after the previous collection ends.
TokenUsageService& token_usage_service();
void start_token_usage_thread();

}  // namespace quorvel

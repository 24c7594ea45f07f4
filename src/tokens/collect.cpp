#include "tokens/collect.hpp"

#include <pthread.h>

#include <chrono>
#include <thread>

#include "common/clock.hpp"
#include "common/thread_pool.hpp"
#include "tokens/cli_readers.hpp"
#include "tokens/cursor.hpp"

namespace quorvel {

TokenUsageReport collect_ai_tool_usage(const TokenSources& sources) {
  TokenLogCache cache;
  return collect_ai_tool_usage(sources, cache);
}

TokenUsageReport collect_ai_tool_usage(const TokenSources& sources, TokenLogCache& cache) {
  TokenUsageReport report;
  report.providers.push_back(read_cursor_usage(sources));
  std::lock_guard lock(cache.mutex);
  report.providers.push_back(read_claude_usage(sources, cache.claude));
  report.providers.push_back(read_codex_usage(sources, cache.codex));
  report.providers.push_back(read_gemini_usage(sources, cache.gemini));
  return report;
}

TokenUsageService::TokenUsageService(Collector collect, Spawner spawn, TokenUsageTiming timing)
    : collect_(std::move(collect)), spawn_(std::move(spawn)), timing_(std::move(timing)) {}

void TokenUsageService::start_thread() {
  if (started_.exchange(true)) return;
  (void)spawn_([this] {
    for (;;) {
      (void)run_loop_step([this] { refresh_once(); });
      timing_.pause();
    }
  });
}

TokenUsageReport TokenUsageService::report() {
  start_thread();
  if (auto cached_report = cached()) return std::move(*cached_report);
  return collect_shared();
}

void TokenUsageService::refresh_once() { (void)collect_shared(); }

TokenUsageReport TokenUsageService::collect_shared() {
  std::unique_lock lock(mutex_);
  while (collecting_) {
    // Wait for the collection under way, but not past the point where it counts as slow: a
    // collection stuck in a file system call must not hold every caller with it.
    const std::uint64_t seen = collections_;
    const auto slow_at = collection_started_ + timing_.limit;
    const auto now = timing_.clock->monotonic();
    const bool ended = now < slow_at && collected_.wait_for(lock, slow_at - now, [&] { return collections_ != seen; });
    if (cache_) return *cache_;
    if (!ended) return TokenUsageReport{};
    // It ended without a report (it failed): collect here, unless another caller already does.
  }
  collecting_ = true;
  const auto started = timing_.clock->monotonic();
  collection_started_ = started;
  lock.unlock();
  std::optional<TokenUsageReport> fresh;
  try {
    fresh = collect_();
  } catch (...) {
    // A failed collection changes nothing: the last report stays and the next round tries again.
  }
  const bool slow = timing_.clock->monotonic() - started > timing_.limit;
  lock.lock();
  // A slow collection stopped early (its deadline), so it may lack what an earlier one found.
  if (fresh && !(slow && cache_)) cache_ = std::move(*fresh);
  collecting_ = false;
  ++collections_;
  collected_.notify_all();
  return cache_.value_or(TokenUsageReport{});
}

std::optional<TokenUsageReport> TokenUsageService::cached() const {
  std::lock_guard lock(mutex_);
  return cache_;
}

TokenUsageService& token_usage_service() {
  // Never destroyed: the refresher thread may still be running while the process exits.
  static TokenLogCache* const logs = new TokenLogCache();
  static TokenUsageService* const service = new TokenUsageService(
      [] {
        TokenSources sources = TokenSources::from_environment(static_cast<std::int64_t>(unix_now_ms()));
        sources.deadline = {&system_clock(), system_clock().monotonic() + kTokenCollectionLimit};
        return collect_ai_tool_usage(sources, *logs);
      },
      [](std::function<void()> body) {
        try {
          std::thread thread([body = std::move(body)] {
            pthread_setname_np(pthread_self(), "token-usage");
            body();
          });
          thread.detach();
          return true;
        } catch (const std::system_error&) {
          return false;
        }
      });
  return *service;
}

void start_token_usage_thread() { token_usage_service().start_thread(); }

}  // namespace quorvel

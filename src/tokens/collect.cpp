#include "tokens/collect.hpp"

#include <pthread.h>

#include <chrono>
#include <thread>

#include "common/clock.hpp"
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

TokenUsageService::TokenUsageService(Collector collect, Spawner spawn)
    : collect_(std::move(collect)), spawn_(std::move(spawn)) {}

void TokenUsageService::start_thread() {
  if (started_.exchange(true)) return;
  (void)spawn_([this] {
    for (;;) {
      refresh_once();
      std::this_thread::sleep_for(std::chrono::seconds(20));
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
    const std::uint64_t seen = collections_;
    collected_.wait(lock, [&] { return collections_ != seen; });
    if (cache_) return *cache_;
  }
  collecting_ = true;
  lock.unlock();
  TokenUsageReport fresh;
  try {
    fresh = collect_();
  } catch (...) {
    // Callers waiting for this collection must not wait for ever.
    lock.lock();
    collecting_ = false;
    ++collections_;
    collected_.notify_all();
    throw;
  }
  lock.lock();
  cache_ = fresh;
  collecting_ = false;
  ++collections_;
  collected_.notify_all();
  return fresh;
}

std::optional<TokenUsageReport> TokenUsageService::cached() const {
  std::lock_guard lock(mutex_);
  return cache_;
}

TokenUsageService& token_usage_service() {
  // Never destroyed: the refresher thread may still be running while the process exits.
  static TokenLogCache* const logs = new TokenLogCache();
  static TokenUsageService* const service = new TokenUsageService(
      [] { return collect_ai_tool_usage(TokenSources::from_environment(static_cast<std::int64_t>(unix_now_ms())), *logs); },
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

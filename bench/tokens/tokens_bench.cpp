// Token-usage collection over a heavy Claude Code history: 200 session logs of 2.1 MB each (the
// reader takes the last 2 MB of each), about 1.5 kB a line. Compares a fresh collection with a
// refresh through the kept per-file counts when nothing changed and when one log grew. Run by
// hand (it writes about 420 MB under $TMPDIR and removes it afterwards):
//   build/default/bench/tokens/tokens_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tokens/cli_readers.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 200;
constexpr std::size_t kFileBytes = 2'100'000;

std::string usage_line(int i) {
  std::string line = R"({"type":"assistant","timestamp":"2025-03-0)" + std::to_string(1 + i % 9) +
                     R"(T10:00:00Z","message":{"model":"claude-opus-4","usage":{"input_tokens":)" + std::to_string(100 + i % 50) +
                     R"(,"cache_read_input_tokens":)" + std::to_string(2000 + i % 300) + R"(,"output_tokens":)" +
                     std::to_string(10 + i % 40) + R"(},"content":")";
  line.append(1500 - line.size() % 1000, 'x');
  return line + "\"}}\n";
}

struct History {
  History() {
    root = fs::temp_directory_path() / ("tokens-bench-" + std::to_string(::getpid()));
    const fs::path projects = root / ".claude/projects/bench";
    fs::create_directories(projects);
    std::string text;
    for (int i = 0; text.size() < kFileBytes; ++i) text += usage_line(i);
    for (int f = 0; f < kFiles; ++f) std::ofstream(projects / ("s" + std::to_string(f) + ".jsonl"), std::ios::binary) << text;
    // One session still under way, short enough for its whole text to be in the window.
    active = projects / "active.jsonl";
    std::ofstream(active, std::ios::binary) << usage_line(1);
    big = projects / "s0.jsonl";
    sources.home = root;
    sources.now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  }
  ~History() { fs::remove_all(root); }
  fs::path root, active, big;
  TokenSources sources;
};

History& history() {
  static History h;
  return h;
}

void BM_FreshCollection(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(read_claude_usage(history().sources));
}
BENCHMARK(BM_FreshCollection)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

void BM_RefreshNothingChanged(benchmark::State& state) {
  ClaudeLogCache cache;
  (void)read_claude_usage(history().sources, cache);
  for (auto _ : state) benchmark::DoNotOptimize(read_claude_usage(history().sources, cache));
}
BENCHMARK(BM_RefreshNothingChanged)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_RefreshActiveSessionGrew(benchmark::State& state) {
  ClaudeLogCache cache;
  (void)read_claude_usage(history().sources, cache);
  int i = 0;
  for (auto _ : state) {
    std::ofstream(history().active, std::ios::binary | std::ios::app) << usage_line(++i);
    benchmark::DoNotOptimize(read_claude_usage(history().sources, cache));
  }
}
BENCHMARK(BM_RefreshActiveSessionGrew)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// A log past the window that grows moves its window: that one file is read whole again.
void BM_RefreshLongSessionGrew(benchmark::State& state) {
  ClaudeLogCache cache;
  (void)read_claude_usage(history().sources, cache);
  int i = 0;
  for (auto _ : state) {
    std::ofstream(history().big, std::ios::binary | std::ios::app) << usage_line(++i);
    benchmark::DoNotOptimize(read_claude_usage(history().sources, cache));
  }
}
BENCHMARK(BM_RefreshLongSessionGrew)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();

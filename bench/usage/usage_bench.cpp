// Screen-time costs on a real database file: one tracker tick, the month report, the export and
// the start (with its check of the whole file) over 90 days of 400 sessions a day. Run by hand:
//   usage_bench --benchmark_filter=Tick   (per-tick median and p99 over 2000 ticks)
//   usage_bench --benchmark_filter='Open|Soundness|ReportMonth'   (the start beside a month report)
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "usage/usage_reports.hpp"
#include "usage/usage_settings.hpp"
#include "usage/usage_tracker.hpp"

namespace quorvel {
namespace {

class BenchTime final : public UsageTime {
 public:
  std::int64_t now = 1710014400;
  std::int64_t now_secs() const override { return now; }
  std::int64_t local_offset_secs() const override { return 0; }
};

struct BenchStore {
  explicit BenchStore(int days, int per_day) {
    dir = std::filesystem::temp_directory_path() / ("usage-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir / "usage.db");
    if (!open_usage_store(slot, dir / "usage.db", time)) std::abort();
    if (days > 0) fill(days, per_day);
  }
  ~BenchStore() { std::filesystem::remove_all(dir); }

  // `days` days up to today, `per_day` sessions of 60 s each, spread over 40 applications.
  void fill(int days, int per_day) {
    sqlite3* db = nullptr;
    sqlite3_open((dir / "usage.db").c_str(), &db);
    const std::string total = std::to_string(days * per_day - 1);
    const std::string first_day = std::to_string(time.now / 86400 * 86400 - (days - 1) * 86400LL);
    const std::string sql =
        "BEGIN;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 39) "
        "INSERT INTO apps SELECT 'app' || i, 'Application ' || i, 'app' || i || '.exe', '', 'Category ' || (i % 7), NULL, 0, 1, 1 FROM n;"
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + total + ") "
        "INSERT INTO sessions (app_id, started_at, ended_at, duration_seconds, focus_id, day) "
        "SELECT 'app' || (i % 40), s, s + 60, 60, NULL, date(s, 'unixepoch') FROM "
        "(SELECT i, " + first_day + " + (i / " + std::to_string(per_day) + ") * 86400 + (i % " + std::to_string(per_day) +
        ") * 120 AS s FROM n);"
        "COMMIT;";
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    sqlite3_close(db);
  }

  std::filesystem::path dir;
  BenchTime time;
  UsageStoreSlot slot;
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

// One tick with the same application in front: the live row is refreshed and committed.
void BM_TrackerTick(benchmark::State& state) {
  BenchStore store(static_cast<int>(state.range(0)), 400);
  const ForegroundSample code{"Code.exe", "Visual Studio Code", "Development"};
  const DesktopObserver observe = [&] { return TrackerObservation{0, code}; };
  usage_tracker_tick(store.slot, observe);
  for (auto _ : state) {
    store.time.now += 2;
    usage_tracker_tick(store.slot, observe);
  }
}
BENCHMARK(BM_TrackerTick)->Arg(0)->Arg(90)->Iterations(1)->Repetitions(2000)->ReportAggregatesOnly(true)
    ->ComputeStatistics("p99", [](const std::vector<double>& v) { return percentile(v, 0.99); })
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return percentile(v, 1.0); })
    ->Unit(benchmark::kMicrosecond);

void BM_ReportMonth(benchmark::State& state) {
  BenchStore store(90, 400);
  for (auto _ : state) benchmark::DoNotOptimize(dump_compact(*usage_report(store.slot, "month")));
}
BENCHMARK(BM_ReportMonth)->Unit(benchmark::kMillisecond);

void BM_ReportToday(benchmark::State& state) {
  BenchStore store(90, 400);
  for (auto _ : state) benchmark::DoNotOptimize(dump_compact(*usage_report(store.slot, "today")));
}
BENCHMARK(BM_ReportToday)->Unit(benchmark::kMillisecond);

void BM_Export(benchmark::State& state) {
  BenchStore store(90, 400);
  const char* kind = state.range(0) ? "json" : "csv";
  for (auto _ : state) benchmark::DoNotOptimize(usage_export(store.slot, kind));
}
BENCHMARK(BM_Export)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The start: open the file, check every page of it, read the settings and purge old sessions.
void BM_OpenAtStart(benchmark::State& state) {
  BenchStore store(static_cast<int>(state.range(0)), 400);
  for (auto _ : state) {
    UsageStoreSlot slot;
    if (!open_usage_store(slot, store.dir / "usage.db", store.time, [](UsageLoadRetry) -> Status { std::abort(); }))
      std::abort();
  }
}
BENCHMARK(BM_OpenAtStart)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);

// The check alone, over its own connection: its part of the start.
void BM_SoundnessCheckAlone(benchmark::State& state) {
  BenchStore store(static_cast<int>(state.range(0)), 400);
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((store.dir / "usage.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    if (sqlite3_exec(db, "PRAGMA quick_check(1)", nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
    sqlite3_close(db);
  }
}
BENCHMARK(BM_SoundnessCheckAlone)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();

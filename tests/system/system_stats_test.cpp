// The system reading: CPU load between calls, memory, battery and disk, and the samplers' slots.
#include <gtest/gtest.h>

#include "system/system_stats.hpp"

namespace quorvel {
namespace {

// Each reading returns whatever its field holds. A test makes a figure unreadable by leaving or
// setting that field to nullopt. Network interfaces and default routes are always unreadable.
class FakeSystemInfo final : public SystemInfo {
 public:
  std::optional<CpuTimes> cpu;
  std::optional<MemoryStatus> mem;
  std::optional<std::uint8_t> battery;
  std::optional<DiskSpace> disk;
  std::optional<CpuTimes> cpu_times() override { return cpu; }
  std::optional<MemoryStatus> memory() override { return mem; }
  std::optional<std::uint8_t> battery_percent() override { return battery; }
  std::optional<DiskSpace> disk_space() override { return disk; }
  std::optional<std::vector<NetInterface>> network_interfaces() override { return std::nullopt; }
  std::optional<std::set<std::string>> default_route_interfaces() override { return std::nullopt; }
};

// Counts calls of the start callback handed to SystemStatsSources. It is a global shared by the
// tests, so it is reset to 0 before it is used.
int sampler_starts = 0;
void count_start(std::shared_ptr<SystemInfo>) { ++sampler_starts; }

// CpuTimes is {idle, total}. The load is 100 × (1 - Δidle / Δtotal), measured against the sample
// kept from the previous readable call.
TEST(CpuTimesSample, LoadOverTheIntervalSinceThePreviousCall) {
  CpuTimesSample sample;
  EXPECT_EQ(sample.update(CpuTimes{1000, 4000}), 0.0f);      // first call: no interval yet
  EXPECT_EQ(sample.update(CpuTimes{1750, 5000}), 25.0f);     // 750 idle of 1000
  EXPECT_EQ(sample.update(CpuTimes{1800, 5000}), 0.0f);      // total did not advance...
  EXPECT_EQ(sample.update(CpuTimes{1800, 5100}), 100.0f);    // ...but the sample was replaced
  EXPECT_EQ(sample.update(std::nullopt), 0.0f);              // unreadable: sample kept
  // Against the kept {1800, 5100}: 50 idle of 100 gives 50%.
  EXPECT_EQ(sample.update(CpuTimes{1850, 5200}), 50.0f);
  EXPECT_EQ(sample.update(CpuTimes{1000, 5300}), 100.0f);    // idle went backwards: counts as 0
  // Against {1000, 5300}: Δidle of 1000 against Δtotal of 100 gives 0%, never a negative load.
  EXPECT_EQ(sample.update(CpuTimes{2000, 5400}), 0.0f);      // idle beyond total is clamped
}

TEST(SystemReadings, MemoryAndDiskPercentages) {
  // MemoryStatus is {total, available}: (1000 - 250) / 1000 gives 75%. When available exceeds
  // total the result is 0, and a zero total also gives 0 rather than nothing.
  EXPECT_EQ(memory_percent(MemoryStatus{1000, 250}), 75.0f);
  EXPECT_EQ(memory_percent(MemoryStatus{1000, 2000}), 0.0f);
  EXPECT_EQ(memory_percent(MemoryStatus{0, 0}), 0.0f);
  EXPECT_EQ(memory_percent(std::nullopt), 0.0f);
  // DiskSpace is {total, free} and is computed the same way. Unlike memory, a zero total or an
  // unreadable disk gives nullopt, which to_json writes as null.
  EXPECT_EQ(disk_percent(DiskSpace{400, 100}), 75.0f);
  EXPECT_EQ(disk_percent(DiskSpace{400, 800}), 0.0f);
  EXPECT_EQ(disk_percent(DiskSpace{0, 0}), std::nullopt);
  EXPECT_EQ(disk_percent(std::nullopt), std::nullopt);
}

TEST(SystemReadings, FirstReadingAndTheSamplersSlots) {
  auto info = std::make_shared<FakeSystemInfo>();
  info->cpu = CpuTimes{100, 400};
  info->mem = MemoryStatus{3 * 1024, 1024};
  info->disk = DiskSpace{1000, 1000};
  CpuTimesSample cpu;
  NetworkRatesSlot rates;
  ThermalState thermal;
  sampler_starts = 0;
  // ram is (3072 - 1024) / 3072, which is 66.66667. disk has all its space free, so it is 0.0. cpu
  // is 0 on this first sample, and the unread battery is null.
  const SystemStatsSources sources{info, cpu, rates, thermal, count_start};

  EXPECT_EQ(dump_compact(to_json(system_stats(sources))),
            R"({"cpu":0.0,"cpuTemp":null,"ram":66.66667,"battery":null,"disk":0.0,"downBps":0.0,"upBps":0.0})");

  // cpu against {100, 400}: 50 idle of 100 gives 50%. The zero-total disk now gives null.
  info->cpu = CpuTimes{150, 500};
  info->battery = 42;
  info->disk = DiskSpace{0, 0};
  rates.set({1536.5f, 12.25f});
  thermal.set({true, 54.4f});
  EXPECT_EQ(dump_compact(to_json(system_stats(sources))),
            R"({"cpu":50.0,"cpuTemp":54.4,"ram":66.66667,"battery":42.0,"disk":null,"downBps":1536.5,"upBps":12.25})");

  thermal.set({false, 54.4f});  // a withdrawn reading is null, whatever value it kept
  EXPECT_EQ(to_json(system_stats(sources))["cpuTemp"], nullptr);
  EXPECT_EQ(sampler_starts, 3);  // every call asks; the sampler itself starts once
}

TEST(SystemReadings, WithoutTheSystemPortEveryFigureFallsBack) {
  CpuTimesSample cpu;
  NetworkRatesSlot rates;
  ThermalState thermal;
  // With a null SystemInfo, cpu and ram fall back to 0, and battery and disk fall back to null.
  // The slots were never set, so they give zero rates and no temperature.
  const SystemStatsSources sources{nullptr, cpu, rates, thermal, count_start};
  EXPECT_EQ(dump_compact(to_json(system_stats(sources))),
            R"({"cpu":0.0,"cpuTemp":null,"ram":0.0,"battery":null,"disk":null,"downBps":0.0,"upBps":0.0})");
}

}  // namespace
}  // namespace quorvel

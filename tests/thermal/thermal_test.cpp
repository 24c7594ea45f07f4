// The CPU temperature: which sensor counts, the unit rule, and the sampler's sources over time.
#include <gtest/gtest.h>

#include "thermal/thermal.hpp"

namespace quorvel {
namespace {

using Instant = CpuTemperatureSampler::Instant;
using std::chrono::seconds;

// SensorRow is {name, identifier, value}. Only rows whose identifier names an intelcpu or amdcpu
// chip, in any case, count, and only at 15 to 115 °C. Among those, the first preferred name beats
// a hotter sensor: CPU Package ranks ahead of "Core (Tctl/Tdie)", and Tdie ranks ahead of Tctl.
// Without a preferred name, the hottest sensor wins.
TEST(MonitorTemperature, WhichSensorCounts) {
  struct Case {
    const char* what;
    std::vector<SensorRow> rows;
    std::optional<float> celsius;
  };
  const Case cases[] = {
      {"the first preferred name wins over a hotter one",
       {{"Core (Tctl/Tdie)", "/amdcpu/0/temperature/2", 65.0f}, {"CPU Package", "/intelcpu/0/temperature/0", 61.4f}},
       61.4f},
      {"without a preferred name the hottest CPU sensor",
       {{"Core #1", "/intelcpu/0/temperature/1", 55.2f}, {"Core #2", "/intelcpu/0/temperature/2", 58.7f}}, 58.7f},
      {"names compare without case and by prefix",
       {{"Tctl", "/amdcpu/0/temperature/1", 70.0f}, {"TDIE", "/amdcpu/0/temperature/2", 66.0f}}, 66.0f},
      {"a GPU sensor is never used", {{"CPU Package", "/gpu-nvidia/0/temperature/0", 70.0f}}, std::nullopt},
      {"the identifier decides, also in capitals", {{"edge", "/AMDCPU/0/temperature/0", 44.0f}}, 44.0f},
      {"implausible values are ignored",
       {{"CPU Package", "/intelcpu/0/temperature/0", 120.0f}, {"Core 0", "/intelcpu/0/temperature/1", 10.0f}},
       std::nullopt},
      {"the range is inclusive",
       {{"Core 0", "/intelcpu/0/temperature/1", 15.0f}, {"Core 1", "/intelcpu/0/temperature/2", 115.0f}}, 115.0f},
      {"no sensors", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(pick_monitor_temperature(c.rows), c.celsius) << c.what;
}

TEST(ZoneValues, UnitRuleRangeAndRounding) {
  struct Case {
    double raw;
    std::optional<float> published;
  };
  // Raw values are read by their size. 3010 is taken as tenths of kelvin (301.0 - 273.15 = 27.85),
  // 300 as kelvin (26.85), and 45 as Celsius. 116 and 0 both end up outside 15 to 115.
  const Case cases[] = {
      {3010, 27.9f},  // tenths of kelvin: 27.85, rounded half away from zero
      {3000, 26.9f},  // tenths of kelvin: 26.85
      {300, 26.9f},   // kelvin
      {45, 45.0f},    // Celsius
      {15, 15.0f},      {115, 115.0f}, {14, std::nullopt}, {116, std::nullopt},
      {2881, std::nullopt},  // 14.95
      {0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto celsius = static_cast<float>(zone_value_to_celsius(c.raw));
    // Plausibility is judged on the unrounded value. 2881 (14.95 °C) is therefore rejected even
    // though it would round to 15.0.
    const std::optional<float> published =
        plausible_celsius(celsius) ? std::optional<float>(round_to_tenth(celsius)) : std::nullopt;
    EXPECT_EQ(published, c.published) << c.raw;
  }
  // Rounding half away from zero also holds below zero: -2.25 becomes -2.3.
  EXPECT_EQ(round_to_tenth(-2.25f), -2.3f);
}

// Scripted sources that count what the sampler asks.
class FakeSources final : public ThermalSources {
 public:
  // By default every source is unreachable, the monitors and counters are readable but empty, and
  // the firmware is unreadable. A nullopt from a read stands for a failed read.
  bool monitors_reachable = false;
  std::optional<std::vector<SensorRow>> sensors = std::vector<SensorRow>{};
  bool counters_open = false;
  std::optional<std::vector<double>> counters = std::vector<double>{};
  bool firmware_reachable = false;
  std::optional<std::vector<std::uint32_t>> firmware;
  // Call counts the tests compare against, to see which sources the sampler asked again.
  int monitor_connects = 0, counter_opens = 0, counter_collects = 0, firmware_connects = 0, firmware_queries = 0;

  bool connect_monitors() override {
    ++monitor_connects;
    return monitors_reachable;
  }
  std::optional<std::vector<SensorRow>> monitor_sensors() override { return sensors; }
  bool open_zone_counters() override {
    ++counter_opens;
    return counters_open;
  }
  std::optional<std::vector<double>> collect_zone_counters() override {
    ++counter_collects;
    return counters;
  }
  bool connect_firmware_zones() override {
    ++firmware_connects;
    return firmware_reachable;
  }
  std::optional<std::vector<std::uint32_t>> firmware_zone_temperatures() override {
    ++firmware_queries;
    return firmware;
  }
};

// The base instant is 1000 s after the clock's zero, and each test adds its offsets to it.
const Instant t0 = Instant{} + seconds(1000);

// The sampler connects at t0 and fails, then does not retry at 3 s or 60 s. At 61 s it reconnects,
// and 48.26 is published rounded to 48.3.
TEST(CpuTemperatureSampler, MonitorsAreRetriedAfterAMinuteAndDroppedOnAFailedRead) {
  FakeSources src;
  CpuTemperatureSampler sampler(src);
  EXPECT_FALSE(sampler.tick(t0).available);
  EXPECT_EQ(src.monitor_connects, 1);
  sampler.tick(t0 + seconds(3));
  sampler.tick(t0 + seconds(60));
  EXPECT_EQ(src.monitor_connects, 1);  // not before more than 60 s
  src.monitors_reachable = true;
  src.sensors = std::vector<SensorRow>{{"CPU Package", "/intelcpu/0/temperature/0", 48.26f}};
  const ThermalReading reading = sampler.tick(t0 + seconds(61));
  EXPECT_EQ(src.monitor_connects, 2);
  EXPECT_TRUE(reading.available);
  EXPECT_EQ(reading.celsius, 48.3f);

  src.sensors = std::nullopt;  // a failed read drops the connection
  // The failed read at 64 s drops the connection. At 67 s the sensors are back, but nothing is
  // offered because no reconnect is tried yet. At 126 s, more than a minute later, the third
  // connect succeeds.
  EXPECT_FALSE(sampler.tick(t0 + seconds(64)).available);
  src.sensors = std::vector<SensorRow>{{"CPU Package", "/intelcpu/0/temperature/0", 50.0f}};
  EXPECT_FALSE(sampler.tick(t0 + seconds(67)).available);
  EXPECT_EQ(src.monitor_connects, 2);
  EXPECT_TRUE(sampler.tick(t0 + seconds(126)).available);
  EXPECT_EQ(src.monitor_connects, 3);
}

// The counters convert as 3010 to 27.85, 2950 to 21.85, and 9 to an implausible value. The hottest
// plausible one, 27.85, is published as 27.9. The counters are opened once, and later ticks only
// collect.
TEST(CpuTemperatureSampler, ZoneCountersArePrimedThenReadAndDisabledWhenTheyCannotOpen) {
  FakeSources src;
  src.counters_open = true;
  src.counters = std::vector<double>{3010, 2950, 9};
  CpuTemperatureSampler sampler(src);
  EXPECT_FALSE(sampler.tick(t0).available);  // the first collection only primes
  EXPECT_EQ(src.counter_collects, 1);
  EXPECT_EQ(src.firmware_connects, 1);  // the same tick went on to the firmware zones
  const ThermalReading reading = sampler.tick(t0 + seconds(3));
  EXPECT_TRUE(reading.available);
  EXPECT_EQ(reading.celsius, 27.9f);  // the hottest plausible zone
  EXPECT_EQ(src.counter_opens, 1);

  // With no monitors and counters that cannot open, only the firmware zones are left to try on
  // each tick.
  FakeSources closed;
  CpuTemperatureSampler without(closed);
  for (int i = 0; i < 3; ++i) without.tick(t0 + seconds(3 * i));
  EXPECT_EQ(closed.counter_opens, 1);  // disabled for good after the failed open
  EXPECT_EQ(closed.firmware_connects, 3);  // the firmware connection is tried every tick
}

// 3181 tenths of kelvin is 318.1 - 273.15 = 44.95, published as 45.0. After the failed query at 3
// s, the tick at 6 s neither queries nor reconnects.
TEST(CpuTemperatureSampler, AFailedFirmwareQueryStopsAllFurtherAttempts) {
  FakeSources src;
  src.firmware_reachable = true;
  src.firmware = std::vector<std::uint32_t>{3181};
  CpuTemperatureSampler sampler(src);
  EXPECT_EQ(sampler.tick(t0).celsius, 45.0f);
  src.firmware = std::nullopt;
  EXPECT_FALSE(sampler.tick(t0 + seconds(3)).available);
  src.firmware = std::vector<std::uint32_t>{3181};
  const ThermalReading after = sampler.tick(t0 + seconds(6));
  EXPECT_FALSE(after.available);
  EXPECT_EQ(after.celsius, 45.0f);  // the last reading is kept, but not offered
  EXPECT_EQ(src.firmware_queries, 2);
  EXPECT_EQ(src.firmware_connects, 1);
}

// A value that stays within 0.01 of the last one for 600 s is withdrawn. 51.004 matches 51.0, so
// at 600 s the reading is no longer offered.
TEST(CpuTemperatureSampler, AReadingStuckForTenMinutesIsWithdrawnUntilItMoves) {
  FakeSources src;
  src.monitors_reachable = true;
  src.sensors = std::vector<SensorRow>{{"Tctl", "/amdcpu/0/temperature/1", 51.0f}};
  CpuTemperatureSampler sampler(src);
  EXPECT_TRUE(sampler.tick(t0).available);
  EXPECT_TRUE(sampler.tick(t0 + seconds(599)).available);
  src.sensors = std::vector<SensorRow>{{"Tctl", "/amdcpu/0/temperature/1", 51.004f}};  // same to 0.01
  EXPECT_FALSE(sampler.tick(t0 + seconds(600)).available);
  EXPECT_FALSE(sampler.tick(t0 + seconds(900)).available);
  src.sensors = std::vector<SensorRow>{{"Tctl", "/amdcpu/0/temperature/1", 51.2f}};
  // 51.2 moves by more than 0.01, so it is offered again. 1500 s is only 597 s after this tick.
  const ThermalReading moved = sampler.tick(t0 + seconds(903));
  EXPECT_TRUE(moved.available);
  EXPECT_EQ(moved.celsius, 51.2f);
  EXPECT_TRUE(sampler.tick(t0 + seconds(1500)).available);  // the change restarted the ten minutes
}

}  // namespace
}  // namespace quorvel

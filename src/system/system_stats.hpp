#pragma once
// The system meters: CPU load since the previous reading, memory, battery, disk, and the
// samplers' network rates and CPU temperature.
#include <mutex>
#include <optional>

#include "common/json.hpp"
#include "platform/system.hpp"
#include "system/network_rates.hpp"
#include "thermal/thermal.hpp"

namespace quorvel {

struct SystemStats {
  float cpu = 0;
  std::optional<float> cpu_temp;
  float ram = 0;
  std::optional<float> battery;
  std::optional<float> disk;
  float down_bps = 0;
  float up_bps = 0;
};

Json to_json(const SystemStats& stats);

// The previous processor-times sample; one per process, so the load always covers the interval
// since the last reading, whoever asked. Thread-safe.
class CpuTimesSample {
 public:
  // The load in percent since the stored sample, then stores `now`. 0 without a stored sample,
  // when the total did not advance, or when `now` could not be read (then nothing is stored).
  float update(std::optional<CpuTimes> now);

 private:
  std::mutex mutex_;
  std::optional<CpuTimes> previous_;
};

CpuTimesSample& cpu_times_sample();

float memory_percent(std::optional<MemoryStatus> memory);
std::optional<float> disk_percent(std::optional<DiskSpace> disk);

// One reading. Starts the network sampler first (once per process).
struct SystemStatsSources {
  std::shared_ptr<SystemInfo> info;  // null: every figure falls back
  CpuTimesSample& cpu;
  const NetworkRatesSlot& rates;
  const ThermalState& thermal;
  void (*start_sampler)(std::shared_ptr<SystemInfo>) = start_network_sampler;
};
SystemStats system_stats(const SystemStatsSources& sources);

}  // namespace quorvel

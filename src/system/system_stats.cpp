/*
 * Builds one SystemStats reading from the platform queries and the two sampler slots, and
 * serializes it to JSON. CPU load comes from CpuTimesSample, whose mutex-guarded baseline is
 * shared, so each reading covers the time since whichever caller read last. Memory and disk are
 * used percentages of their totals. Network rates and temperature are copied from the slots that
 * the background samplers fill.
 */
#include "system/system_stats.hpp"

namespace quorvel {

Json to_json(const SystemStats& s) {
  Json j = Json::object();
  j["cpu"] = json_f32(s.cpu);
  // Optional figures become JSON null rather than being left out.
  j["cpuTemp"] = s.cpu_temp ? json_f32(*s.cpu_temp) : Json(nullptr);
  j["ram"] = json_f32(s.ram);
  j["battery"] = s.battery ? json_f32(*s.battery) : Json(nullptr);
  j["disk"] = s.disk ? json_f32(*s.disk) : Json(nullptr);
  j["downBps"] = json_f32(s.down_bps);
  j["upBps"] = json_f32(s.up_bps);
  return j;
}

float CpuTimesSample::update(std::optional<CpuTimes> now) {
  if (!now) return 0;
  std::lock_guard lock(mutex_);
  float cpu = 0;
  // A total that did not advance gives 0 but still stores `now` as the baseline. Example: idle up
  // 300 of a total up 1000 gives 70 percent.
  if (previous_ && now->total > previous_->total) {
    const std::uint64_t idle_delta = now->idle >= previous_->idle ? now->idle - previous_->idle : 0;
    const std::uint64_t total_delta = now->total - previous_->total;
    cpu = (1.0f - static_cast<float>(idle_delta) / static_cast<float>(total_delta)) * 100.0f;
    if (cpu < 0) cpu = 0;
    if (cpu > 100) cpu = 100;
  }
  previous_ = now;
  return cpu;
}

CpuTimesSample& cpu_times_sample() {
  static CpuTimesSample* const sample = new CpuTimesSample();  // outlives every thread at exit
  return *sample;
}

float memory_percent(std::optional<MemoryStatus> memory) {
  // Available at or above total counts as 0 used. Example: 16 GiB total and 4 GiB available gives
  // 75 percent.
  if (!memory || memory->total_bytes == 0) return 0;
  const std::uint64_t used =
      memory->total_bytes > memory->available_bytes ? memory->total_bytes - memory->available_bytes : 0;
  const float percent = static_cast<float>(used) / static_cast<float>(memory->total_bytes) * 100.0f;
  return percent > 100 ? 100 : percent;
}

std::optional<float> disk_percent(std::optional<DiskSpace> disk) {
  // Unlike memory, an unreadable or zero-sized disk gives nullopt, which to_json shows as null.
  if (!disk || disk->total_bytes == 0) return std::nullopt;
  const std::uint64_t used =
      disk->total_bytes > disk->free_to_caller_bytes ? disk->total_bytes - disk->free_to_caller_bytes : 0;
  const float percent = static_cast<float>(used) / static_cast<float>(disk->total_bytes) * 100.0f;
  return percent > 100 ? 100 : percent;
}

SystemStats system_stats(const SystemStatsSources& src) {
  // The slot starts at zero rates, so readings taken before the sampler's second pass show 0
  // network.
  src.start_sampler(src.info);
  const NetworkRates rates = src.rates.get();
  SystemStats stats;
  stats.cpu = src.cpu.update(src.info ? src.info->cpu_times() : std::nullopt);
  const ThermalReading thermal = src.thermal.get();
  if (thermal.available) stats.cpu_temp = thermal.celsius;
  if (src.info) {
    stats.ram = memory_percent(src.info->memory());
    if (const auto battery = src.info->battery_percent()) stats.battery = static_cast<float>(*battery);
    stats.disk = disk_percent(src.info->disk_space());
  }
  stats.down_bps = rates.down;
  stats.up_bps = rates.up;
  return stats;
}

}  // namespace quorvel

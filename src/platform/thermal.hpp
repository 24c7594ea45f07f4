#pragma once
// Temperature sensors: the hardware monitor chips and the thermal zones.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// One temperature sensor of a hardware monitor chip.
struct SensorRow {
  std::string name;        // "CPU Package", "Tctl", "Core 0"
  std::string identifier;  // names the chip kind: "/intelcpu/0/temperature/1", "/amdgpu/1/temperature/1"
  float value = 0;         // degrees Celsius
};

// The three places a CPU temperature can come from, tried in this order by the sampler. Used from
// the sampler's thread only.
class ThermalSources {
 public:
  virtual ~ThermalSources() = default;
  // Hardware monitors: whether they can be reached at all, then one reading of their sensors
  // (nullopt when the reading failed).
  virtual bool connect_monitors() = 0;
  virtual std::optional<std::vector<SensorRow>> monitor_sensors() = 0;
  // Thermal-zone counters: opened once; each collection gives every zone's value (degrees
  // Celsius, kelvin or tenths of kelvin), nullopt when it failed.
  virtual bool open_zone_counters() = 0;
  virtual std::optional<std::vector<double>> collect_zone_counters() = 0;
  // Firmware thermal zones: a connection, then one query (nullopt when it failed).
  virtual bool connect_firmware_zones() = 0;
  virtual std::optional<std::vector<std::uint32_t>> firmware_zone_temperatures() = 0;
};

}  // namespace quorvel

#pragma once
// The CPU temperature: a background sampler that tries the hardware monitors, then the
// thermal-zone counters, then the firmware zones, and keeps one process-wide reading.
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/guarded.hpp"
#include "common/result.hpp"
#include "platform/thermal.hpp"

namespace quorvel {

// The published reading. `celsius` means something only while `available`.
struct ThermalReading {
  bool available = false;
  float celsius = 0;
};

// The process-wide slot the sampler writes and system_stats reads. Thread-safe.
using ThermalState = Guarded<ThermalReading>;

ThermalState& thermal_state();

// Sensor names preferred over the hottest CPU sensor, in this order.
inline constexpr std::array<std::string_view, 5> THERMAL_PREFERRED_SENSORS = {
    "cpu package", "core (tctl/tdie)", "tctl/tdie", "tdie", "tctl"};

// The CPU temperature among hardware-monitor sensors: the first preferred name, else the hottest
// CPU sensor; nullopt without a plausible CPU sensor.
std::optional<float> pick_monitor_temperature(const std::vector<SensorRow>& rows);
// A zone value in degrees Celsius: above 2000 tenths of kelvin, above 200 kelvin, else Celsius.
double zone_value_to_celsius(double raw);
bool plausible_celsius(float celsius);
// round(t x 10) / 10 with halves away from zero, in 32-bit floats.
float round_to_tenth(float celsius);

// One sampler's state from tick to tick; `tick` runs the sources and returns what to publish.
class CpuTemperatureSampler {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  explicit CpuTemperatureSampler(ThermalSources& sources) : sources_(sources) {}

  ThermalReading tick(Instant now);

 private:
  std::optional<float> from_monitors(Instant now);
  std::optional<float> from_zone_counters();
  std::optional<float> from_firmware_zones();

  ThermalSources& sources_;
  bool monitor_connected_ = false;
  std::optional<Instant> last_monitor_attempt_;
  bool counters_open_ = false;
  bool counters_disabled_ = false;
  bool firmware_connected_ = false;
  bool firmware_disabled_ = false;
  float celsius_ = 0;
  bool previous_available_ = false;
  float last_change_value_ = 0;
  Instant last_change_at_{};
};

// Thread body: a tick every 3 s into thermal_state(), for the life of the process.
void cpu_temperature_sampler_thread(std::shared_ptr<ThermalSources> sources, const Clock& clock);
// Starts the sampler once per process (later calls do nothing); the error names a failed start.
Status start_cpu_temperature_sampler(std::shared_ptr<ThermalSources> sources, const Clock& clock);

}  // namespace quorvel

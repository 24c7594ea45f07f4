/*
 * Finds a CPU temperature each tick by trying three sources in order: hardware monitors, then
 * thermal-zone counters, then firmware zones. It publishes the result into a process-wide slot.
 * CpuTemperatureSampler holds each source's connection state: monitors are retried after a minute,
 * while counters and firmware zones can switch themselves off for good. tick rounds a found value
 * to a tenth and keeps the last value when none is found. It withdraws a reading that has not
 * changed for ten minutes. A detached thread calls tick every three seconds.
 */
#include "thermal/thermal.hpp"

#include "common/thread_pool.hpp"
#include <atomic>
#include <cmath>
#include <system_error>
#include <thread>

namespace quorvel {
namespace {

constexpr auto kTickPeriod = std::chrono::seconds(3);
constexpr auto kMonitorRetry = std::chrono::seconds(60);
constexpr auto kStaleAfter = std::chrono::seconds(600);

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The hottest plausible zone value in degrees Celsius; nullopt when none is plausible.
template <typename T>
std::optional<float> hottest_zone(const std::vector<T>& raw_values) {
  std::optional<float> best;
  for (const T raw : raw_values) {
    const auto celsius = static_cast<float>(zone_value_to_celsius(static_cast<double>(raw)));
    // Converted values outside 15 to 115 degrees are ignored, so an empty or all-implausible list
    // gives nullopt.
    if (!plausible_celsius(celsius)) continue;
    if (!best || celsius > *best) best = celsius;
  }
  return best;
}

}  // namespace

ThermalState& thermal_state() {
  static ThermalState* const state = new ThermalState();  // the sampler thread outlives exit
  return *state;
}

bool plausible_celsius(float celsius) { return celsius >= 15.0f && celsius <= 115.0f; }

double zone_value_to_celsius(double raw) {
  // Example: 3031 gives 303.1 - 273.15 = 29.95, 303 gives 29.85, and 45 stays 45.
  if (raw > 2000.0) return raw / 10.0 - 273.15;
  if (raw > 200.0) return raw - 273.15;
  return raw;
}

float round_to_tenth(float celsius) { return std::round(celsius * 10.0f) / 10.0f; }

std::optional<float> pick_monitor_temperature(const std::vector<SensorRow>& rows) {
  struct Candidate {
    std::string name;
    float value;
  };
  std::vector<Candidate> candidates;
  for (const SensorRow& row : rows) {
    // Rows whose identifier lacks "cpu" in any letter case are skipped. Names are lowered so that
    // the preferred prefixes match.
    if (ascii_lower(row.identifier).find("cpu") == std::string::npos) continue;
    if (!plausible_celsius(row.value)) continue;
    candidates.push_back({ascii_lower(row.name), row.value});
  }
  // Preference order outranks row order: a "cpu package" row anywhere beats a "tctl" row earlier
  // in the list.
  for (std::string_view preferred : THERMAL_PREFERRED_SENSORS)
    for (const Candidate& c : candidates)
      if (c.name.starts_with(preferred)) return c.value;
  std::optional<float> hottest;
  for (const Candidate& c : candidates)
    if (!hottest || c.value > *hottest) hottest = c.value;
  return hottest;
}

std::optional<float> CpuTemperatureSampler::from_monitors(Instant now) {
  // Connect attempts are spaced more than kMonitorRetry apart; the first tick always tries.
  if (!monitor_connected_ && (!last_monitor_attempt_ || now - *last_monitor_attempt_ > kMonitorRetry)) {
    last_monitor_attempt_ = now;
    monitor_connected_ = sources_.connect_monitors();
  }
  if (!monitor_connected_) return std::nullopt;
  const auto rows = sources_.monitor_sensors();
  if (!rows) {
    monitor_connected_ = false;  // reconnected after the retry period
    return std::nullopt;
  }
  return pick_monitor_temperature(*rows);
}

std::optional<float> CpuTemperatureSampler::from_zone_counters() {
  if (counters_disabled_) return std::nullopt;
  if (!counters_open_) {
    // The first collection only primes the counters: values come from the next tick on.
    if (sources_.open_zone_counters()) {
      counters_open_ = true;
      (void)sources_.collect_zone_counters();
    } else {
      // A failed open disables the counters for the rest of this sampler's life.
      counters_disabled_ = true;
    }
    return std::nullopt;
  }
  const auto values = sources_.collect_zone_counters();
  if (!values) return std::nullopt;
  return hottest_zone(*values);
}

std::optional<float> CpuTemperatureSampler::from_firmware_zones() {
  if (firmware_disabled_) return std::nullopt;
  if (!firmware_connected_) {
    // A failed connect is retried on every tick, unlike a failed read, which disables this source
    // for good.
    firmware_connected_ = sources_.connect_firmware_zones();
    if (!firmware_connected_) return std::nullopt;
  }
  const auto values = sources_.firmware_zone_temperatures();
  if (!values) {
    firmware_disabled_ = true;
    return std::nullopt;
  }
  return hottest_zone(*values);
}

ThermalReading CpuTemperatureSampler::tick(Instant now) {
  std::optional<float> found = from_monitors(now);
  if (!found) found = from_zone_counters();
  if (!found) found = from_firmware_zones();

  bool available = false;
  if (found) {
    // When nothing is found, celsius_ keeps the last value and is published with available false.
    celsius_ = round_to_tenth(*found);
    available = true;
  }

  // A reading that has not moved for ten minutes is a stuck sensor: withdraw it until it moves.
  if (!previous_available_ || !available || std::fabs(celsius_ - last_change_value_) >= 0.01f) {
    last_change_at_ = now;
    last_change_value_ = celsius_;
    previous_available_ = available;
  } else if (now - last_change_at_ >= kStaleAfter) {
    available = false;
  }
  return {available, celsius_};
}

void cpu_temperature_sampler_thread(std::shared_ptr<ThermalSources> sources, const Clock& clock) {
  CpuTemperatureSampler sampler(*sources);
  for (;;) {
    // A failed tick leaves the last reading in place.
    (void)run_loop_step([&] { thermal_state().set(sampler.tick(clock.monotonic())); });
    std::this_thread::sleep_for(kTickPeriod);
  }
}

Status start_cpu_temperature_sampler(std::shared_ptr<ThermalSources> sources, const Clock& clock) {
  static std::atomic<bool> started{false};
  // The flag is set before the spawn, so a failed spawn is not retried by later calls. `clock` is
  // captured by reference and must live as long as the thread.
  if (started.exchange(true)) return {};
  try {
    std::thread([sources = std::move(sources), &clock]() mutable {
      name_this_thread("cpu-temp");
      cpu_temperature_sampler_thread(std::move(sources), clock);
    }).detach();
  } catch (const std::system_error& e) {
    return fail(std::string("failed to spawn thread: ") + e.what());
  }
  return {};
}

}  // namespace quorvel

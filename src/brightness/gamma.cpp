/*
 * Dims displays in software by scaling their colour ramps, and puts them back. dim_display_gamma
 * saves a display's ramp the first time it sees it, under the saved-ramps mutex, then writes
 * scaled copies of that saved ramp, stepping brighter when one is refused. restore_dimmed_displays
 * dims every saved display to 100 %, which writes its saved ramp, and then deals with the marker.
 * start_display_restorer runs that restore once on a detached thread.
 */
#include "brightness/gamma.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/files.hpp"
#include "common/thread_pool.hpp"

namespace quorvel {
namespace {

constexpr double kRefusedStep = 0.05;

std::vector<std::uint16_t> identity_table(std::size_t size) {
  std::vector<std::uint16_t> table(size);
  for (std::size_t i = 0; i < size; ++i)
    table[i] = size < 2 ? 0 : static_cast<std::uint16_t>(i * 65535 / (size - 1));
  return table;
}

std::vector<std::uint16_t> scale_table(const std::vector<std::uint16_t>& table, double factor) {
  std::vector<std::uint16_t> out(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const double v = std::round(static_cast<double>(table[i]) * factor);
    // The clamp happens in double before the cast, because converting an out-of-range double to
    // uint16_t is undefined.
    out[i] = static_cast<std::uint16_t>(std::clamp(v, 0.0, 65535.0));
  }
  return out;
}

void write_marker(const std::filesystem::path& marker) {
  std::error_code ec;
  std::filesystem::create_directories(marker.parent_path(), ec);
  (void)write_file_atomic(marker, "1");
}

}  // namespace

GammaRamp identity_gamma_ramp(std::size_t size) {
  std::vector<std::uint16_t> table = identity_table(size);
  return {table, table, table};
}

double dimming_factor(std::uint32_t percent) {
  if (percent >= 100) return 1.0;
  // 50 % gives 0.5 * 0.7 + 0.3 = 0.65; 0 % gives 0.3.
  return static_cast<double>(percent) / 100.0 * 0.7 + 0.3;
}

GammaRamp scale_gamma_ramp(const GammaRamp& ramp, double factor) {
  return {scale_table(ramp.red, factor), scale_table(ramp.green, factor), scale_table(ramp.blue, factor)};
}

SavedGammaRamps& saved_gamma_ramps() {
  static SavedGammaRamps saved;
  return saved;
}

std::filesystem::path dimmed_marker_path() { return data_dir() / "dimmed"; }

bool dim_display_gamma(const GammaDimmer& dimmer, const std::string& display, std::uint32_t percent) {
  std::lock_guard lock(dimmer.saved.mutex);
  auto saved = dimmer.saved.ramps.find(display);
  if (saved == dimmer.saved.ramps.end()) {
    std::optional<GammaRamp> current = dimmer.control.read_ramp(display);
    // A display whose ramp cannot be read is saved as the identity ramp, and a later restore
    // writes that.
    saved = dimmer.saved.ramps.emplace(display, current ? std::move(*current) : identity_gamma_ramp()).first;
  }
  // Each attempt starts again from the saved ramp, so refused attempts never compound.
  for (double factor = dimming_factor(percent);; factor = std::min(factor + kRefusedStep, 1.0)) {
    if (dimmer.control.write_ramp(display, scale_gamma_ramp(saved->second, factor))) {
      // A restore at 100 % writes no marker.
      if (percent < 100) write_marker(dimmer.marker);
      return true;
    }
    // The min pins the factor at exactly 1.0, and a refused 1.0 ends the loop, so it always
    // terminates; at 100 % there is a single attempt.
    if (factor >= 1.0) return false;
  }
}

void restore_dimmed_displays(const GammaDimmer& dimmer) {
  std::vector<std::string> names;
  {
    std::lock_guard lock(dimmer.saved.mutex);
    // Only the names are copied and the lock is released first, because dim_display_gamma takes
    // the same non-recursive mutex itself.
    for (const auto& [name, ramp] : dimmer.saved.ramps) names.push_back(name);
  }
  // At 100 % the factor is 1.0, so each display gets its saved ramp back unchanged.
  for (const std::string& name : names) (void)dim_display_gamma(dimmer, name, 100);

  std::error_code ec;
  // Without a marker there was no dimming that still needs undoing.
  if (!std::filesystem::exists(dimmer.marker, ec)) return;
  // A marker without saved ramps was left by a run that ended without restoring: what it saved
  // is gone, so the displays go back to the neutral ramp.
  if (names.empty())
    for (const ActiveDisplay& display : dimmer.control.active_displays())
      (void)dimmer.control.write_ramp(display.name, identity_gamma_ramp());
  // The marker goes even when some ramp writes were refused.
  std::filesystem::remove(dimmer.marker, ec);
}

Status start_display_restorer(std::shared_ptr<GammaControl> gamma) {
  if (!gamma) return {};
  try {
    std::thread([gamma] {
      (void)run_loop_step([&] { restore_dimmed_displays(GammaDimmer{*gamma, saved_gamma_ramps(), dimmed_marker_path()}); });
    }).detach();
  } catch (const std::system_error& e) {
    // Thread creation reports failure by throwing std::system_error.
    return fail(std::string("failed to spawn thread: ") + e.what());
  }
  return {};
}

}  // namespace quorvel

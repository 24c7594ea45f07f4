#pragma once
// Software dimming of displays no hardware control reaches: the display's colour ramps are
// scaled down. The ramps a display had before this process first dimmed it are kept, so a
// restore (at quit, or at the next start after a crash, told by the "dimmed" marker file) puts
// the display back as it was.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "common/result.hpp"
#include "platform/brightness.hpp"

namespace quorvel {

// Entry i of each table is i * 65535 / (size - 1); for 256 entries that is i * 257.
GammaRamp identity_gamma_ramp(std::size_t size = 256);

// 1.0 at 100 % and above, else p / 100 * 0.7 + 0.3: a display never goes fully dark.
double dimming_factor(std::uint32_t percent);

// Every value times `factor`, halves away from zero, clamped to 0..65535.
GammaRamp scale_gamma_ramp(const GammaRamp& ramp, double factor);

// The ramps displays had before this process first dimmed them, by display name. Entries are
// added, never replaced or removed.
struct SavedGammaRamps {
  std::mutex mutex;  // held for a whole dimming, so dimmings and restores never interleave
  std::map<std::string, GammaRamp> ramps;
};

// The process's saved ramps.
SavedGammaRamps& saved_gamma_ramps();

// "dimmed" in the data folder.
std::filesystem::path dimmed_marker_path();

struct GammaDimmer {
  GammaControl& control;
  SavedGammaRamps& saved;
  std::filesystem::path marker;
};

// Dims `display` to `percent` from its saved ramp; when the system refuses a ramp, tries 0.05
// brighter up to 1.0. Below 100 % an accepted ramp writes the marker. True when a ramp was taken.
bool dim_display_gamma(const GammaDimmer& dimmer, const std::string& display, std::uint32_t percent);

// Puts every display this process dimmed back to its saved ramp. When the marker exists it is
// removed, and if this process dimmed nothing (a start after a crash) every active display gets
// the identity ramp. Never reports anything.
void restore_dimmed_displays(const GammaDimmer& dimmer);

// The display restorer: a detached thread that runs the restore once over the process's saved
// ramps and marker, then ends. Nothing starts without a gamma port. Fails with
// "failed to spawn thread: <reason>".
Status start_display_restorer(std::shared_ptr<GammaControl> gamma);

}  // namespace quorvel

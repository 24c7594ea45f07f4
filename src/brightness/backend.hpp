#pragma once
// Everything the brightness worker needs to read and set the brightness of every display: the
// hardware backlights that answer, and software dimming for the displays they do not reach.
// Only the brightness worker uses a backend.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brightness/gamma.hpp"
#include "platform/brightness.hpp"

namespace quorvel {

// The last percent that at least one dimmed display accepted; it stands in for a reading when
// dimming is the only path. 100 until the first dimming.
struct LastGammaPercent {
  std::atomic<std::uint32_t> value{100};
};
LastGammaPercent& last_gamma_percent();

// What a backend is opened over.
struct BrightnessPaths {
  std::shared_ptr<BacklightControl> backlight;  // null: no hardware control
  std::shared_ptr<GammaControl> gamma;          // null: no software dimming
  std::shared_ptr<DdcControl> ddc;              // null: no monitor control over DDC/CI
  SavedGammaRamps* saved = &saved_gamma_ramps();
  LastGammaPercent* last_gamma = &last_gamma_percent();
  std::filesystem::path marker;
};

// An opened backend: the brightness worker's view of the displays.
class BrightnessSession {
 public:
  virtual ~BrightnessSession() = default;
  // The first path that answers; none when no path does.
  virtual std::optional<std::uint32_t> get_brightness_percent() = 0;
  // Drives every path; true when at least one accepted `percent` (taken as at most 100).
  virtual bool set_brightness_percent(std::uint32_t percent) = 0;
  // False when it found no display to read or dim at all.
  virtual bool reaches_a_display() const = 0;
};

// A display reached by hardware control: a panel's backlight or a monitor over DDC/CI.
struct BrightnessDevice {
  enum class Kind : std::uint8_t { Backlight, Ddc } kind = Kind::Backlight;
  std::string name;
  bool operator==(const BrightnessDevice&) const = default;
};

struct BrightnessBackend final : BrightnessSession {
  BrightnessPaths paths;
  std::vector<BrightnessDevice> devices;   // backlights, then DDC/CI monitors, that read when opened
  std::vector<std::string> gamma_targets;  // displays dimmed through their ramps

  std::optional<std::uint32_t> get_brightness_percent() override;
  bool set_brightness_percent(std::uint32_t percent) override;
  bool reaches_a_display() const override { return !devices.empty() || !gamma_targets.empty(); }
};

// Backlights and DDC/CI monitors that read are devices. Built-in panels are left to the
// backlights, and each DDC/CI monitor to itself (matched to its display by EDID); every other
// dimmable display (and every panel when no backlight answers) is dimmed in software. Never fails:
// a missing path is simply absent, so with none the brightness reads none.
std::unique_ptr<BrightnessBackend> open_brightness_backend(const BrightnessPaths& paths);

// A backlight level as a percent, halves away from zero; none for a zero maximum.
std::optional<std::uint32_t> backlight_percent(const BacklightLevel& level);
// The raw level for `percent` of `maximum`, halves away from zero.
std::uint32_t backlight_level_for(std::uint32_t percent, std::uint32_t maximum);

}  // namespace quorvel

/*
 * Opens a brightness backend by probing the given control ports and keeping the devices that read,
 * then reads and sets brightness across them. Opening takes backlights first, then DDC/CI
 * monitors, then chooses gamma targets among active displays that neither of those already serves.
 * Reading takes the first device that yields a percent and only then falls back to the last gamma
 * percent. Setting writes every device and dims every target, and records the percent only when
 * some dimming took.
 */
#include "brightness/backend.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel {

LastGammaPercent& last_gamma_percent() {
  static LastGammaPercent last;
  return last;
}

std::optional<std::uint32_t> backlight_percent(const BacklightLevel& level) {
  if (level.maximum == 0) return std::nullopt;
  // A current of 37 out of 120 gives 30.83, so 31; a current above the maximum is capped and reads
  // 100.
  const double percent = static_cast<double>(std::min(level.current, level.maximum)) * 100.0 / level.maximum;
  return static_cast<std::uint32_t>(std::lround(percent));
}

std::uint32_t backlight_level_for(std::uint32_t percent, std::uint32_t maximum) {
  // 50 % of 255 gives 127.5, which rounds to 128; a percent above 100 counts as 100.
  const double level = static_cast<double>(maximum) * std::min<std::uint32_t>(percent, 100) / 100.0;
  return static_cast<std::uint32_t>(std::lround(level));
}

namespace {

std::optional<BacklightLevel> read_device(const BrightnessPaths& paths, const BrightnessDevice& device) {
  if (device.kind == BrightnessDevice::Kind::Backlight)
    return paths.backlight ? paths.backlight->read(device.name) : std::nullopt;
  return paths.ddc ? paths.ddc->read(device.name) : std::nullopt;
}

bool write_device(const BrightnessPaths& paths, const BrightnessDevice& device, std::uint32_t value) {
  if (device.kind == BrightnessDevice::Kind::Backlight) return paths.backlight && paths.backlight->write(device.name, value);
  return paths.ddc && paths.ddc->write(device.name, value);
}

}  // namespace

std::unique_ptr<BrightnessBackend> open_brightness_backend(const BrightnessPaths& paths) {
  auto backend = std::make_unique<BrightnessBackend>();
  backend->paths = paths;
  const auto keep_readable = [&](BrightnessDevice device) {
    std::optional<BacklightLevel> level = read_device(paths, device);
    // A level that reads but has a zero maximum is left out too, since no percent comes from it.
    if (!level || !backlight_percent(*level)) return false;
    backend->devices.push_back(std::move(device));
    return true;
  };
  if (paths.backlight)
    for (const std::string& name : paths.backlight->devices()) keep_readable({BrightnessDevice::Kind::Backlight, name});
  // A backlight serves the built-in panel; dimming it as well would darken it twice.
  const bool panel_served = !backend->devices.empty();
  std::vector<std::vector<std::uint8_t>> ddc_served;
  if (paths.ddc)
    for (DdcMonitor& monitor : paths.ddc->monitors())
      if (keep_readable({BrightnessDevice::Kind::Ddc, monitor.id}) && !monitor.edid.empty())
        ddc_served.push_back(std::move(monitor.edid));
  if (paths.gamma) {
    for (const ActiveDisplay& display : paths.gamma->active_displays()) {
      // A display whose ramp does nothing is not adjustable: it must not stand for a reading.
      if (!display.dimmable) continue;
      if (display.internal && panel_served) continue;
      // A display with an empty EDID is never matched and stays a gamma target.
      if (!display.edid.empty() && std::find(ddc_served.begin(), ddc_served.end(), display.edid) != ddc_served.end())
        continue;
      backend->gamma_targets.push_back(display.name);
    }
  }
  return backend;
}

std::optional<std::uint32_t> BrightnessBackend::get_brightness_percent() {
  for (const BrightnessDevice& device : devices)
    if (std::optional<BacklightLevel> level = read_device(paths, device))
      if (std::optional<std::uint32_t> percent = backlight_percent(*level)) return percent;
  // Reached only when no device answered; the stored percent is the last one accepted, not a
  // reading of the display.
  if (!gamma_targets.empty()) return paths.last_gamma->value.load();
  return std::nullopt;
}

bool BrightnessBackend::set_brightness_percent(std::uint32_t percent) {
  percent = std::min<std::uint32_t>(percent, 100);
  bool ok = false;
  for (const BrightnessDevice& device : devices) {
    std::optional<BacklightLevel> level = read_device(paths, device);
    // The maximum is read again before each write, so the raw level fits the device's range at
    // that moment.
    if (!level || level->maximum == 0) continue;
    // The call comes before `|| ok`, so every device is still written after one has succeeded; the
    // same holds for the dimming below.
    ok = write_device(paths, device, backlight_level_for(percent, level->maximum)) || ok;
  }
  bool dimmed = false;
  if (paths.gamma) {
    // Built afresh on each call over the shared saved ramps and the marker path.
    const GammaDimmer dimmer{*paths.gamma, *paths.saved, paths.marker};
    for (const std::string& display : gamma_targets) dimmed = dim_display_gamma(dimmer, display, percent) || dimmed;
  }
  if (dimmed) paths.last_gamma->value.store(percent);
  return ok || dimmed;
}

}  // namespace quorvel

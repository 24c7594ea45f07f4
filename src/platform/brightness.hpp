#pragma once
// Display brightness the hardware controls (laptop backlights) and software dimming of a
// display's colour ramps.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

// A hardware brightness control, by the system's own device name.
struct BacklightLevel {
  std::uint32_t current = 0;
  std::uint32_t maximum = 0;
};

// Thread-safe.
class BacklightControl {
 public:
  virtual ~BacklightControl() = default;
  // The one readable control of each panel (a panel may offer several that would fight).
  virtual std::vector<std::string> devices() = 0;
  // None when the device cannot be read.
  virtual std::optional<BacklightLevel> read(const std::string& device) = 0;
  // Raw level in 0..maximum; false when the system refused.
  virtual bool write(const std::string& device, std::uint32_t level) = 0;
};

// A monitor's brightness over DDC/CI (VCP feature 0x10). Only the brightness worker uses it.
struct DdcMonitor {
  std::string id;                  // the adapter's own name for it
  std::vector<std::uint8_t> edid;  // the first 128 bytes of its EDID; empty when unknown
};

class DdcControl {
 public:
  virtual ~DdcControl() = default;
  // The monitors that answer DDC/CI, found afresh (monitors come and go); empty when none do.
  virtual std::vector<DdcMonitor> monitors() = 0;
  // The brightness feature's current and maximum value; none when the monitor does not answer.
  virtual std::optional<BacklightLevel> read(const std::string& id) = 0;
  // Value in 0..maximum; false when the monitor refused or did not answer.
  virtual bool write(const std::string& id, std::uint32_t value) = 0;
};

// One active display of the desktop, by its output name.
struct ActiveDisplay {
  std::string name;
  bool internal = false;           // a built-in panel
  std::vector<std::uint8_t> edid;  // the first 128 bytes of the monitor's EDID; empty when unknown
  // Its ramp takes effect: false for one with nothing behind it (no ramp, or one that reads all
  // zero, as on a virtual X server), which refuses every ramp.
  bool dimmable = true;
};

// The red, green and blue tables of a display's colour ramp, same length each.
struct GammaRamp {
  std::vector<std::uint16_t> red, green, blue;
  bool operator==(const GammaRamp&) const = default;
};

// Thread-safe.
class GammaControl {
 public:
  virtual ~GammaControl() = default;
  // In the order the system lists them; empty when the configuration cannot be read.
  virtual std::vector<ActiveDisplay> active_displays() = 0;
  // None when the display is unknown or its ramp cannot be read.
  virtual std::optional<GammaRamp> read_ramp(const std::string& display) = 0;
  // False when the display is unknown or refused the ramp: it does not hold the ramp afterwards,
  // or it has nothing that would apply one.
  virtual bool write_ramp(const std::string& display, const GammaRamp& ramp) = 0;
};

}  // namespace quorvel

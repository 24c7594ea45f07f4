#pragma once
// Backlights and gamma-capable displays as plain fields, recording what they are asked to do.
// Thread-safe: the brightness worker drives them from its own thread.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/brightness.hpp"

namespace quorvel::testing {

class FakeBacklight final : public BacklightControl {
 public:
  struct Device {
    std::uint32_t current = 0;
    std::uint32_t maximum = 100;
    bool readable = true;
    bool writable = true;
  };

  void add(const std::string& name, Device device) {
    std::lock_guard lock(mutex_);
    devices_[name] = device;
  }
  std::vector<std::string> writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  std::uint32_t level(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return devices_.at(name).current;
  }

  std::vector<std::string> devices() override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, device] : devices_) out.push_back(name);
    return out;
  }
  std::optional<BacklightLevel> read(const std::string& name) override {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(name);
    if (it == devices_.end() || !it->second.readable) return std::nullopt;
    return BacklightLevel{it->second.current, it->second.maximum};
  }
  bool write(const std::string& name, std::uint32_t level) override {
    std::lock_guard lock(mutex_);
    writes_.push_back(name + "=" + std::to_string(level));
    auto it = devices_.find(name);
    if (it == devices_.end() || !it->second.writable) return false;
    it->second.current = level;
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Device> devices_;
  std::vector<std::string> writes_;
};

// Monitors over DDC/CI: the backlight fake's levels, with an EDID each.
class FakeDdc final : public DdcControl {
 public:
  FakeBacklight levels;
  std::map<std::string, std::vector<std::uint8_t>> edids;

  void add(const std::string& id, FakeBacklight::Device device, std::vector<std::uint8_t> edid) {
    levels.add(id, device);
    std::lock_guard lock(mutex_);
    edids[id] = std::move(edid);
  }
  std::vector<DdcMonitor> monitors() override {
    std::vector<DdcMonitor> out;
    for (const std::string& id : levels.devices()) {
      std::lock_guard lock(mutex_);
      out.push_back({id, edids[id]});
    }
    return out;
  }
  std::optional<BacklightLevel> read(const std::string& id) override { return levels.read(id); }
  bool write(const std::string& id, std::uint32_t value) override { return levels.write(id, value); }

 private:
  std::mutex mutex_;
};

class FakeGamma final : public GammaControl {
 public:
  std::vector<ActiveDisplay> displays;
  std::map<std::string, GammaRamp> ramps;  // a display without an entry cannot be read
  // A ramp whose last red value is below refuse_below x 65535 is refused (as a driver may refuse
  // a ramp that is too dark).
  double refuse_below = 0.0;
  std::vector<std::pair<std::string, GammaRamp>> written;
  int attempts = 0;  // every write, refused or not

  std::vector<ActiveDisplay> active_displays() override {
    std::lock_guard lock(mutex_);
    return displays;
  }
  std::optional<GammaRamp> read_ramp(const std::string& display) override {
    std::lock_guard lock(mutex_);
    auto it = ramps.find(display);
    if (it == ramps.end()) return std::nullopt;
    return it->second;
  }
  bool write_ramp(const std::string& display, const GammaRamp& ramp) override {
    std::lock_guard lock(mutex_);
    ++attempts;
    if (ramp.red.size() > 1 && ramp.red.back() < refuse_below * 65535.0) return false;
    written.emplace_back(display, ramp);
    return true;
  }
  std::vector<std::pair<std::string, GammaRamp>> writes() const {
    std::lock_guard lock(mutex_);
    return written;
  }

 private:
  mutable std::mutex mutex_;
};

}  // namespace quorvel::testing

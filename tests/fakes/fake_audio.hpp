/*
 * Gives tests an AudioEndpoints whose state is public fields: reads report Unavailable or nullopt
 * while the matching device flag is off, and each set call logs itself in `calls` before checking
 * the device, so refused changes are logged too, and `watch_starts` counts start_watching calls.
 */
#pragma once
// An AudioEndpoints whose devices are plain fields, recording every change it is asked for.
#include <optional>
#include <string>
#include <vector>

#include "platform/audio.hpp"

namespace quorvel::testing {

class FakeAudio final : public AudioEndpoints {
 public:
  bool has_output = true;
  bool has_input = true;
  float volume = 0.5f;
  bool speaker_muted = false;
  bool mic_muted = false;
  std::vector<std::string> calls;  // "mute render multimedia on", "volume 0.3"
  int watch_starts = 0;

  void start_watching() override { ++watch_starts; }

  MuteReading is_muted(AudioDirection direction) override {
    const bool render = direction == AudioDirection::Render;
    if (!(render ? has_output : has_input)) return MuteReading::Unavailable;
    return (render ? speaker_muted : mic_muted) ? MuteReading::Muted : MuteReading::NotMuted;
  }
  std::optional<float> volume_scalar() override {
    if (!has_output) return std::nullopt;
    return volume;
  }
  bool set_mute(AudioDirection direction, AudioRole role, bool mute) override {
    const bool render = direction == AudioDirection::Render;
    calls.push_back(std::string("mute ") + (render ? "render " : "capture ") + role_name(role) + (mute ? " on" : " off"));
    if (!(render ? has_output : has_input)) return false;
    (render ? speaker_muted : mic_muted) = mute;
    return true;
  }
  bool set_volume_scalar(float scalar) override {
    // to_string prints six decimals, so substr(0, 4) turns 0.25 into "0.250000" and then "0.25".
    calls.push_back("volume " + std::to_string(scalar).substr(0, 4));
    if (!has_output) return false;
    volume = scalar;
    return true;
  }

 private:
  static const char* role_name(AudioRole role) {
    switch (role) {
      case AudioRole::Console: return "console";
      case AudioRole::Multimedia: return "multimedia";
      case AudioRole::Communications: return "communications";
    }
    // Reached only for a role value outside the three enumerators.
    return "?";
  }
};

}  // namespace quorvel::testing

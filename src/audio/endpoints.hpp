#pragma once
// Volume, speaker mute and microphone mute of the default endpoints, as the notch's quick
// controls use them.
#include <cstdint>
#include <functional>
#include <optional>

#include "audio/own_change.hpp"
#include "common/clock.hpp"
#include "platform/audio.hpp"

namespace quorvel {

// The volume scalar as a whole percent: clamped to 0..1, times 100, halves away from zero; NaN
// gives 0.
std::uint32_t volume_percent(float scalar);

// A mute reading where unavailable counts as not muted.
bool muted_or_false(MuteReading reading);

// Flips the default output's mute (an unavailable reading leads to muting) for the multimedia and
// console roles; answers the mute state read afterwards. Records no own change.
bool toggle_default_mute(AudioEndpoints& audio);
// The same for the microphone, over the multimedia and communications roles.
bool toggle_mic(AudioEndpoints& audio);

// Sets the master volume to min(level, 100) percent, unmuting first when the new level is above
// zero. The own change is noted before anything else. Answers whether the volume was accepted.
bool set_system_volume_blocking(AudioEndpoints& audio, OwnChangeSlot& own, const Clock& clock, std::uint32_t level);

struct QuickState {
  std::optional<std::uint32_t> volume;
  bool muted = false;
  std::optional<std::uint32_t> brightness;
};

// Volume and mute of the default output, and the brightness from `read_brightness`.
QuickState read_audio_state_blocking(AudioEndpoints& audio,
                                     const std::function<std::optional<std::uint32_t>()>& read_brightness);

}  // namespace quorvel

/*
 * Free functions over an AudioEndpoints port that turn the quick controls' actions into mute and
 * volume calls and read back the state they show. Each toggle reads the current mute of one
 * direction, writes the flipped value to two roles, then reads again. Setting the volume notes an
 * own change in the shared slot before it touches the port, so the indicator can skip the echo.
 */
#include "audio/endpoints.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel {

std::uint32_t volume_percent(float scalar) {
  // std::clamp would hand NaN back unchanged, and lround of NaN has no defined result, so NaN is
  // caught first.
  if (std::isnan(scalar)) return 0;
  const float clamped = std::clamp(scalar, 0.0f, 1.0f);
  // For example, 0.125 gives 12.5, which rounds to 13.
  return static_cast<std::uint32_t>(std::lround(clamped * 100.0f));
}

bool muted_or_false(MuteReading reading) { return reading == MuteReading::Muted; }

bool toggle_default_mute(AudioEndpoints& audio) {
  const bool mute = audio.is_muted(AudioDirection::Render) != MuteReading::Muted;
  audio.set_mute(AudioDirection::Render, AudioRole::Multimedia, mute);
  audio.set_mute(AudioDirection::Render, AudioRole::Console, mute);
  // The answer comes from a fresh read rather than from `mute`, so a role write that did not take
  // shows through.
  return muted_or_false(audio.is_muted(AudioDirection::Render));
}

bool toggle_mic(AudioEndpoints& audio) {
  const bool mute = audio.is_muted(AudioDirection::Capture) != MuteReading::Muted;
  audio.set_mute(AudioDirection::Capture, AudioRole::Multimedia, mute);
  audio.set_mute(AudioDirection::Capture, AudioRole::Communications, mute);
  return muted_or_false(audio.is_muted(AudioDirection::Capture));
}

bool set_system_volume_blocking(AudioEndpoints& audio, OwnChangeSlot& own, const Clock& clock, std::uint32_t level) {
  own.note(OwnChangeKind::Volume, clock.monotonic());
  // Level 250 is capped to 100 and gives 1.0; level 37 gives 0.37.
  const float scalar = std::min(static_cast<float>(std::min<std::uint32_t>(level, 100)) / 100.0f, 1.0f);
  // Raising the level of a muted output is meant to be heard; a level of 0 leaves the mute alone.
  if (scalar > 0.0f && audio.is_muted(AudioDirection::Render) == MuteReading::Muted)
    audio.set_mute(AudioDirection::Render, AudioRole::Multimedia, false);
  return audio.set_volume_scalar(scalar);
}

QuickState read_audio_state_blocking(AudioEndpoints& audio,
                                     const std::function<std::optional<std::uint32_t>()>& read_brightness) {
  QuickState state;
  // A failed volume read leaves `volume` empty rather than 0.
  if (std::optional<float> scalar = audio.volume_scalar()) state.volume = volume_percent(*scalar);
  state.muted = muted_or_false(audio.is_muted(AudioDirection::Render));
  if (read_brightness) state.brightness = read_brightness();
  return state;
}

}  // namespace quorvel

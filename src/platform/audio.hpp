#pragma once
// The system's default audio endpoints: the default output's master volume and mute, and the
// default input's mute (the microphone switch).
#include <optional>

namespace quorvel {

enum class AudioDirection { Render, Capture };
// Which default device of a direction is meant. Systems without per-role defaults treat every
// role as the one default device.
enum class AudioRole { Console, Multimedia, Communications };
enum class MuteReading { Muted, NotMuted, Unavailable };

// Each call finds the default device anew, so a change of default applies to the next call.
// Thread-safe.
class AudioEndpoints {
 public:
  virtual ~AudioEndpoints() = default;
  // Unavailable when there is no such device or the query failed.
  virtual MuteReading is_muted(AudioDirection direction) = 0;
  // Starts following the mute readings in the background, when the endpoints do so at all, so
  // that the first poll finds them in. Never waits.
  virtual void start_watching() {}
  // The mute as last seen: what a poll reads, without asking a system that may stall. Only until
  // the first reading is in does it wait, at most as long as a direct reading would; a reading
  // still missing then is Unavailable. Endpoints whose reading never waits answer is_muted().
  virtual MuteReading last_known_mute(AudioDirection direction) { return is_muted(direction); }
  // True when last_known_mute() answers at once, without waiting for a first reading. Never waits.
  virtual bool last_known_mute_at_hand() { return true; }
  // The default output's master volume as a slider position, 1.0 = full (may exceed 1.0 when the
  // system amplifies); none when there is no output or the read failed.
  virtual std::optional<float> volume_scalar() = 0;
  // False when there is no such device or the system refused.
  virtual bool set_mute(AudioDirection direction, AudioRole role, bool mute) = 0;
  // Sets the default output's master volume, keeping its channel balance.
  virtual bool set_volume_scalar(float scalar) = 0;
};

}  // namespace quorvel

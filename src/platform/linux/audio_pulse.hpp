#pragma once
// The default audio endpoints through PulseAudio (or PipeWire's PulseAudio server): the default
// sink's volume and mute, the default source's mute.
#include <memory>
#include <mutex>

#include "platform/audio.hpp"

namespace quorvel::linux_impl {

// One connection, made on first use and again after the server went away, never starting a
// server itself. Each call names the server's current default device, so a change of default
// applies at once. Calls are serialised and each gives up after two seconds.
class PulseAudioEndpoints final : public AudioEndpoints {
 public:
  PulseAudioEndpoints();
  ~PulseAudioEndpoints() override;

  MuteReading is_muted(AudioDirection direction) override;
  std::optional<float> volume_scalar() override;
  bool set_mute(AudioDirection direction, AudioRole role, bool mute) override;
  bool set_volume_scalar(float scalar) override;

 private:
  struct Connection;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace quorvel::linux_impl

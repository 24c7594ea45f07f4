#pragma once
// The default audio endpoints through PulseAudio (or PipeWire's PulseAudio server): the default
// sink's volume and mute, the default source's mute.
#include <memory>
#include <mutex>

#include "platform/audio.hpp"

namespace quorvel::linux_impl {

class PulseWatch;

// One connection, made on first use and again after the server went away, never starting a
// server itself. Each call names the server's current default device, so a change of default
// applies at once. Calls are serialised and each gives up after two seconds. last_known_mute()
// copies what a PulseWatch (started by start_watching() or the first such call) saw last; it
// waits only for the watch's first listing, and never past two seconds after the watch began.
class PulseAudioEndpoints final : public AudioEndpoints {
 public:
  PulseAudioEndpoints();
  ~PulseAudioEndpoints() override;

  MuteReading is_muted(AudioDirection direction) override;
  void start_watching() override;
  bool last_known_mute_at_hand() override;
  MuteReading last_known_mute(AudioDirection direction) override;
  std::optional<float> volume_scalar() override;
  bool set_mute(AudioDirection direction, AudioRole role, bool mute) override;
  bool set_volume_scalar(float scalar) override;

 private:
  struct Connection;
  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  std::shared_ptr<PulseWatch> watch();  // started on first use
  std::mutex watch_mutex_;
  std::shared_ptr<PulseWatch> watch_;
};

}  // namespace quorvel::linux_impl

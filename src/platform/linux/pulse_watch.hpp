#pragma once
// What the page polls of the sound server, kept current from PulseAudio (or PipeWire's
// PulseAudio server) by a thread of its own: whether something records from a capture device,
// and the mute of the default output and input. The thread lists the recording streams, the
// sources and the default devices, subscribes to their changes and lists them again on each.
// Readers only copy the last answer, so a sound server that stalls never holds up a poll.
#include <chrono>
#include <memory>

#include "platform/audio.hpp"

namespace quorvel::linux_impl {

class PulseWatch {
 public:
  // Starts the watching thread (it connects, never starting a server itself, and connects again
  // a moment after the server went away).
  static std::shared_ptr<PulseWatch> start();
  // Asks the thread to end; it does so on its own, never joined.
  ~PulseWatch();
  PulseWatch(const PulseWatch&) = delete;
  PulseWatch& operator=(const PulseWatch&) = delete;

  // Thread-safe and never waits: the last state seen. False until the first listing arrived and
  // while no server is reachable; a server that stopped answering leaves its last state.
  bool recording() const;
  // Thread-safe and never waits: the default device's mute as last seen; Unavailable until the
  // first listing arrived, while no server is reachable, or when there is no such device.
  MuteReading mute(AudioDirection direction) const;
  // Thread-safe: mute(), once the first connection has told something (a listing, or that no
  // server answers). Until then it waits, but never past `bound` after the watch started: a
  // server that has not answered by then leaves the reading Unavailable.
  MuteReading first_known_mute(AudioDirection direction, std::chrono::milliseconds bound) const;
  // Thread-safe and never waits: the first connection has told something, so first_known_mute()
  // answers at once.
  bool told() const;
  // Thread-safe: how many listings have been taken so far (tests wait on it).
  unsigned long listings() const;

  struct State;

 private:
  explicit PulseWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace quorvel::linux_impl

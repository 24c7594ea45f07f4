#pragma once
// Whether something records from a capture device, kept current from PulseAudio (or PipeWire's
// PulseAudio server) by a thread of its own: it lists the recording streams and the sources,
// subscribes to their changes and lists them again on each. Readers only copy the last answer,
// so a sound server that stalls never holds up a poll.
#include <memory>

namespace quorvel::linux_impl {

class PulseCaptureWatch {
 public:
  // Starts the watching thread (it connects, never starting a server itself, and connects again
  // a moment after the server went away).
  static std::shared_ptr<PulseCaptureWatch> start();
  // Asks the thread to end; it does so on its own, never joined.
  ~PulseCaptureWatch();
  PulseCaptureWatch(const PulseCaptureWatch&) = delete;
  PulseCaptureWatch& operator=(const PulseCaptureWatch&) = delete;

  // Thread-safe and never waits: the last state seen. False until the first listing arrived and
  // while no server is reachable; a server that stopped answering leaves its last state.
  bool recording() const;
  // Thread-safe: how many listings have been taken so far (tests wait on it).
  unsigned long listings() const;

  struct State;

 private:
  explicit PulseCaptureWatch(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace quorvel::linux_impl

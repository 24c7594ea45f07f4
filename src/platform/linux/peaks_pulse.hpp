#pragma once
// Audio peaks of the players' streams through PulseAudio (or PipeWire's PulseAudio server): each
// playing sink input is a stream, named by its application's binary, name and id; its peak comes
// from a peak-detecting record stream on that one sink input.
#include <memory>

#include "platform/media.hpp"

namespace quorvel::linux_impl {

// Connects on first use (never starting a server) and again after the server went away. Only
// the media watcher thread calls it; each query gives up after two seconds.
std::shared_ptr<AudioPeaks> make_pulse_peaks();

}  // namespace quorvel::linux_impl

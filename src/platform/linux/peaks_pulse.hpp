#pragma once
// The players' audio streams through PulseAudio (or PipeWire's PulseAudio server): each sink
// input is a stream, named by its application's binary, name and id and tied to the process it
// reports with that process's parents; its peak comes from a peak-detecting record stream on that
// one sink input, and its volume is the sink input's own (the loudest channel, 1 = 100 %).
#include <memory>

#include "platform/media.hpp"

namespace quorvel::linux_impl {

// Connects on first use (never starting a server) and again after the server went away or let a
// query time out. Only the media watcher thread calls it. No call waits long for the server: a new
// connection is waited for a moment and then finishes in the background (calls answer nothing
// until it is ready), and each query gives up after a few hundred milliseconds.
std::shared_ptr<AudioPeaks> make_pulse_peaks();

}  // namespace quorvel::linux_impl

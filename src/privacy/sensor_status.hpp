#pragma once
// Whether the microphone or the camera is in use, for the notch's privacy lights.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "platform/privacy.hpp"

namespace quorvel {

struct SensorStatus {
  bool mic = false;
  bool camera = false;
};

Json to_json(const SensorStatus& status);

// Null `sensors`: nothing can be told, both false.
SensorStatus sensor_status(SensorUse* sensors);

// What the sound server lists: its recording streams and its sources.
struct CaptureStream {
  std::uint32_t source = 0;  // the index of the source it records from
  bool corked = false;       // paused
};
struct CaptureSource {
  std::uint32_t index = 0;
  bool monitor = false;  // the monitor of an output (what the speakers play)
};

// A stream records from the microphone when it is running (not corked) on a source that is not
// the monitor of an output; a level meter on the speakers is not a microphone, and a stream whose
// source is not listed (it vanished between the two lists) counts as no recording.
bool microphone_recording(const std::vector<CaptureStream>& streams, const std::vector<CaptureSource>& sources);

// A /proc/<pid>/fd link target that is a video capture device.
bool is_camera_device(std::string_view link_target);

}  // namespace quorvel

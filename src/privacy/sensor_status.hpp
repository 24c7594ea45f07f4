#pragma once
// Whether the microphone or the camera is in use, for the notch's privacy lights.
#include <string_view>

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

// The sound server's recording streams as `pactl -f json list source-outputs` prints them, and
// its sources as `... list sources` prints them. A stream records from the microphone when it is
// running (not corked) on a source that is not the monitor of an output; a level meter on the
// speakers is not a microphone. Text that does not parse counts as no recording.
bool has_running_capture(std::string_view source_outputs_json);
bool microphone_recording(std::string_view source_outputs_json, std::string_view sources_json);

// A /proc/<pid>/fd link target that is a video capture device.
bool is_camera_device(std::string_view link_target);

}  // namespace quorvel

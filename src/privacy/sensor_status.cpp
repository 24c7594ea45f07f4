/*
 * Reports microphone and camera use: to_json builds the {mic, camera} object, sensor_status polls
 * a SensorUse, and two helpers judge capture streams and device links.
 */
#include "privacy/sensor_status.hpp"

namespace quorvel {

Json to_json(const SensorStatus& status) {
  Json j = Json::object();
  j["mic"] = status.mic;
  j["camera"] = status.camera;
  return j;
}

SensorStatus sensor_status(SensorUse* sensors) {
  // Without a SensorUse both fields keep their defaults.
  if (!sensors) return {};
  SensorStatus status;
  status.mic = sensors->microphone_in_use();
  status.camera = sensors->camera_in_use();
  return status;
}

bool microphone_recording(const std::vector<CaptureStream>& streams, const std::vector<CaptureSource>& sources) {
  for (const CaptureStream& stream : streams) {
    if (stream.corked) continue;
    for (const CaptureSource& source : sources)
      if (source.index == stream.source && !source.monitor) return true;
  }
  return false;
}

bool is_camera_device(std::string_view link_target) {
  constexpr std::string_view prefix = "/dev/video";
  if (!link_target.starts_with(prefix)) return false;
  const std::string_view rest = link_target.substr(prefix.size());
  if (rest.empty()) return false;
  // Only digits may follow the prefix: /dev/video12 matches, /dev/video0p does not.
  for (char c : rest)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace quorvel

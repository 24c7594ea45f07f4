#include "privacy/sensor_status.hpp"

#include <set>

namespace quorvel {
namespace {

JsonIn parse_list(std::string_view text) {
  JsonIn list = JsonIn::parse(text, nullptr, false);
  if (!list.is_array()) return JsonIn::array();
  return list;
}

bool corked(const JsonIn& output) {
  const auto it = output.find("corked");
  return it != output.end() && it->is_boolean() && it->get<bool>();
}

std::set<std::int64_t> running_capture_sources(std::string_view source_outputs_json) {
  std::set<std::int64_t> sources;
  for (const JsonIn& output : parse_list(source_outputs_json)) {
    if (!output.is_object() || corked(output)) continue;
    const auto source = output.find("source");
    if (source != output.end() && source->is_number_integer()) sources.insert(source->get<std::int64_t>());
  }
  return sources;
}

// A monitor source names the output it monitors; a capture device leaves that empty.
bool is_monitor(const JsonIn& source) {
  const auto monitor = source.find("monitor_source");
  if (monitor != source.end() && monitor->is_string() && !monitor->get<std::string>().empty() &&
      monitor->get<std::string>() != "n/a")
    return true;
  const auto props = source.find("properties");
  if (props != source.end() && props->is_object()) {
    const auto cls = props->find("device.class");
    if (cls != props->end() && cls->is_string() && cls->get<std::string>() == "monitor") return true;
  }
  return false;
}

}  // namespace

Json to_json(const SensorStatus& status) {
  Json j = Json::object();
  j["mic"] = status.mic;
  j["camera"] = status.camera;
  return j;
}

SensorStatus sensor_status(SensorUse* sensors) {
  if (!sensors) return {};
  SensorStatus status;
  status.mic = sensors->microphone_in_use();
  status.camera = sensors->camera_in_use();
  return status;
}

bool has_running_capture(std::string_view source_outputs_json) {
  return !running_capture_sources(source_outputs_json).empty();
}

bool microphone_recording(std::string_view source_outputs_json, std::string_view sources_json) {
  const std::set<std::int64_t> used = running_capture_sources(source_outputs_json);
  if (used.empty()) return false;
  for (const JsonIn& source : parse_list(sources_json)) {
    if (!source.is_object()) continue;
    const auto index = source.find("index");
    if (index == source.end() || !index->is_number_integer()) continue;
    if (used.contains(index->get<std::int64_t>()) && !is_monitor(source)) return true;
  }
  return false;
}

bool is_camera_device(std::string_view link_target) {
  constexpr std::string_view prefix = "/dev/video";
  if (!link_target.starts_with(prefix)) return false;
  const std::string_view rest = link_target.substr(prefix.size());
  if (rest.empty()) return false;
  for (char c : rest)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace quorvel

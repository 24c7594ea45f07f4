/*
 * Turns a BluetoothStack's radio and paired-device answers into the command's report, and that
 * report into JSON. bluetooth_devices guards the query against a null stack and any exception.
 * bluetooth_radio_thread decides the radio state and fetches devices only when the radio counts as
 * on. sort_and_merge_devices cleans the names, orders the devices and drops case-only duplicates.
 */
#include "bluetooth/bluetooth.hpp"

#include <algorithm>

#include "convert/unicode.hpp"

namespace quorvel {
namespace {

bool same_name_ascii_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded (adding 32 gives a to z); every other byte, including those of
    // non-ASCII UTF-8, must match exactly.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

Json bluetooth_report_json(const BluetoothReport& report) {
  Json devices = Json::array();
  for (const BluetoothDevice& d : report.devices) {
    Json device = Json::object();
    device["name"] = d.name;
    device["connected"] = d.connected;
    devices.push_back(std::move(device));
  }
  Json out = Json::object();
  out["supported"] = report.supported;
  out["radioOn"] = report.radio_on;
  out["devices"] = std::move(devices);
  return out;
}

std::vector<BluetoothDevice> sort_and_merge_devices(const std::vector<PairedDevice>& found) {
  std::vector<BluetoothDevice> devices;
  for (const PairedDevice& d : found) {
    // Names are free text from the devices: any Unicode white space at the ends goes.
    std::string name = trim_unicode(lossy_utf8(d.name));
    if (!name.empty()) devices.push_back({std::move(name), d.connected});
  }
  // std::string compares as unsigned bytes, a prefix first.
  std::stable_sort(devices.begin(), devices.end(), [](const BluetoothDevice& a, const BluetoothDevice& b) {
    // Returning a.connected puts a connected device before a disconnected one.
    if (a.connected != b.connected) return a.connected;
    return a.name < b.name;
  });
  std::vector<BluetoothDevice> merged;
  for (BluetoothDevice& d : devices)
    if (merged.empty() || !same_name_ascii_case(merged.back().name, d.name)) merged.push_back(std::move(d));
  return merged;
}

BluetoothReport bluetooth_radio_thread(BluetoothStack& stack) {
  const BluetoothReport off{true, false, {}};
  std::optional<std::vector<BluetoothRadio>> radios = stack.radios();
  const bool listed = radios && !radios->empty();
  // A stack that lists radios is judged by their on flags; one that lists none, or fails to list,
  // falls back to asking whether any radio is connectable.
  const bool any_on = listed && std::any_of(radios->begin(), radios->end(), [](const BluetoothRadio& r) { return r.on; });
  if (listed && !any_on) return off;
  if (!listed && !stack.any_radio_connectable()) return off;
  return {true, true, sort_and_merge_devices(stack.paired_devices())};
}

BluetoothReport bluetooth_devices(const std::shared_ptr<BluetoothStack>& stack) {
  const BluetoothReport failed{false, false, {}};
  if (!stack) return failed;
  try {
    return bluetooth_radio_thread(*stack);
  } catch (...) {
    // Exceptions from paired_devices end here too, not only those from the radio check.
    return failed;
  }
}

}  // namespace quorvel

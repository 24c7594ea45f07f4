#pragma once
// Whether the Bluetooth radio is on, and the paired devices with their connection state.
#include <memory>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "platform/bluetooth.hpp"

namespace quorvel {

struct BluetoothDevice {
  std::string name;
  bool connected = false;
};

struct BluetoothReport {
  bool supported = false;  // the query ran
  bool radio_on = false;
  std::vector<BluetoothDevice> devices;  // empty when the radio is off
};

// {"supported":..,"radioOn":..,"devices":[{"name":..,"connected":..}]}
Json bluetooth_report_json(const BluetoothReport& report);

// Connected first, then by name bytes, keeping the order of equals; then each device whose name
// equals (ASCII case aside) the one kept just before it is dropped. Blank names never appear.
std::vector<BluetoothDevice> sort_and_merge_devices(const std::vector<PairedDevice>& found);

// The query itself: the radio check, then the paired devices.
BluetoothReport bluetooth_radio_thread(BluetoothStack& stack);

// The command's answer: the query, run in place (the stack bounds its own waits). A query that
// fails, or no stack at all, gives {supported false, radioOn false, devices []}.
BluetoothReport bluetooth_devices(const std::shared_ptr<BluetoothStack>& stack);

}  // namespace quorvel

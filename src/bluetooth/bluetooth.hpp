#pragma once
// Whether the Bluetooth radio is on, and the paired devices with their connection state.
#include <chrono>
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

inline constexpr std::chrono::seconds kBluetoothQueryBound{10};

// Runs the query on a thread of its own and waits for it at most `bound`. A thread that fails,
// cannot start or overruns gives {supported false, radioOn false, devices []}.
BluetoothReport bluetooth_devices(std::shared_ptr<BluetoothStack> stack,
                                  std::chrono::milliseconds bound = kBluetoothQueryBound);

}  // namespace quorvel

#pragma once
// The machine's Bluetooth radios and paired devices.
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct BluetoothRadio {
  bool on = false;
};

struct PairedDevice {
  std::string name;  // as the system gives it, possibly blank
  bool connected = false;
};

// Thread-safe; calls may block for a bounded while.
class BluetoothStack {
 public:
  virtual ~BluetoothStack() = default;
  // The Bluetooth radios; none when they cannot be listed.
  virtual std::optional<std::vector<BluetoothRadio>> radios() = 0;
  // Whether any local radio can take connections, asked when the radios cannot be listed.
  virtual bool any_radio_connectable() = 0;
  // Paired devices in the order the system lists them; empty when they cannot be listed.
  virtual std::vector<PairedDevice> paired_devices() = 0;
};

}  // namespace quorvel

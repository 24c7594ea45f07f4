#pragma once
// Bluetooth through BlueZ on the system bus: adapters are the radios (on = powered), paired
// devices with their connection state; rfkill tells whether any radio could connect when BlueZ
// cannot be asked.
#include <filesystem>
#include <memory>

#include "platform/bluetooth.hpp"

namespace quorvel::linux_impl {

// Each call opens a private connection to the system bus and closes it again.
std::shared_ptr<BluetoothStack> make_bluez_stack(std::filesystem::path rfkill_root = "/sys/class/rfkill");

}  // namespace quorvel::linux_impl

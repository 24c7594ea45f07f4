#pragma once
// Bluetooth through BlueZ on the system bus: adapters are the radios (on = powered), paired
// devices with their connection state; rfkill tells whether any radio could connect when BlueZ
// cannot be asked.
#include <chrono>
#include <filesystem>
#include <memory>

#include "platform/bluetooth.hpp"

namespace quorvel::linux_impl {

struct BluezWaits {
  std::chrono::milliseconds connect{1000};  // for a connection attempt, by the call that starts it
  std::chrono::milliseconds call{1000};     // for BlueZ's answer
};

// One connection to the system bus, set up in the background on first use and kept. No call
// waits longer than about a second: a bus that accepts and never answers costs the call that
// starts a connection attempt one wait and is tried again later; a BlueZ that does not answer
// costs one call's limit and is then skipped (no devices, rfkill decides the radio) until it
// answers the question it let pass, which a frozen BlueZ does as soon as it runs again: the first
// question after that finds it back.
std::shared_ptr<BluetoothStack> make_bluez_stack(std::filesystem::path rfkill_root = "/sys/class/rfkill",
                                                 BluezWaits waits = {});

}  // namespace quorvel::linux_impl

#pragma once
// The machine's load: processor times, memory, battery, disk space and network counters.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quorvel {

// Processor times since boot, in the system's own unit; only differences between two readings
// mean anything.
struct CpuTimes {
  std::uint64_t idle = 0;
  std::uint64_t total = 0;  // busy and idle time together
};

struct MemoryStatus {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};

struct DiskSpace {
  std::uint64_t total_bytes = 0;
  std::uint64_t free_to_caller_bytes = 0;
};

// One network interface as the kernel reports it.
struct NetInterface {
  std::uint64_t id = 0;  // a stable, non-zero key for the interface (its index)
  std::string name;
  std::uint64_t in_bytes = 0;
  std::uint64_t out_bytes = 0;
  bool loopback = false;
  bool up = false;         // administratively up
  bool connected = false;  // carrier present
  bool physical = false;   // backed by hardware: Ethernet, Wi-Fi, mobile broadband
};

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // All thread-safe. Each answers nullopt when the reading cannot be taken.
  virtual std::optional<CpuTimes> cpu_times() = 0;
  virtual std::optional<MemoryStatus> memory() = 0;
  // The battery charge in percent; nullopt without a battery or when it cannot be read.
  virtual std::optional<std::uint8_t> battery_percent() = 0;
  // The file system that holds the user's files.
  virtual std::optional<DiskSpace> disk_space() = 0;
  virtual std::optional<std::vector<NetInterface>> network_interfaces() = 0;
  // Names of the interfaces that carry a default route (IPv4 or IPv6).
  virtual std::optional<std::set<std::string>> default_route_interfaces() = 0;
};

}  // namespace quorvel

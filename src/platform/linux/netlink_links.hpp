#pragma once
// The network interfaces and their byte counters from the kernel's routing socket: one request
// a second instead of /proc/net/dev and four sysfs files per interface.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/system.hpp"

namespace quorvel::linux_impl {

class NetlinkLinks {
 public:
  // `sys_class_net` is where an interface's "device" link says it is backed by hardware.
  explicit NetlinkLinks(std::filesystem::path sys_class_net);
  ~NetlinkLinks();
  NetlinkLinks(const NetlinkLinks&) = delete;
  NetlinkLinks& operator=(const NetlinkLinks&) = delete;

  // Every interface with its index, name, flags, carrier and counters; nullopt when the socket
  // cannot be opened or the dump fails. Thread-safe.
  std::optional<std::vector<NetInterface>> read();

 private:
  std::optional<std::vector<NetInterface>> dump();
  bool physical(std::uint64_t index, const std::string& name);

  std::filesystem::path sys_class_net_;
  std::mutex mutex_;
  int fd_ = -1;
  std::uint32_t sequence_ = 0;
  // Whether hardware backs an interface never changes while it exists under that index and name.
  std::map<std::pair<std::uint64_t, std::string>, bool> physical_;
};

}  // namespace quorvel::linux_impl

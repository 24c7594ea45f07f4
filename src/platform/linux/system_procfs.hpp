#pragma once
#include <filesystem>
#include <memory>

#include "platform/system.hpp"

namespace quorvel {

// Readings from the kernel's /proc and /sys under `root` ("/" on a real machine; tests point it
// at a fixture tree). Disk space is that of the file system holding `disk_path`. With
// `netlink_links` (a real machine) the network interfaces come from the kernel's routing socket in
// one request, and from the files only when that fails.
std::shared_ptr<SystemInfo> make_linux_system_info(std::filesystem::path root, std::filesystem::path disk_path,
                                                   bool netlink_links = false);

// The folder whose file system the disk meter shows: $HOME, else "/".
std::filesystem::path default_disk_path();

}  // namespace quorvel

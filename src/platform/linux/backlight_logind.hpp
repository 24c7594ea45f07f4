#pragma once
// Laptop backlights: read from /sys/class/backlight, set through logind's
// Session.SetBrightness, which lets the session's user write them without privileges.
#include <filesystem>
#include <memory>

#include "platform/brightness.hpp"

namespace quorvel::linux_impl {

// `sysfs_root`: the folder holding one folder per backlight device.
std::shared_ptr<BacklightControl> make_logind_backlight(std::filesystem::path sysfs_root = "/sys/class/backlight");

}  // namespace quorvel::linux_impl

#pragma once
#include <filesystem>
#include <memory>

#include "platform/thermal.hpp"

namespace quorvel {

// Hardware monitor chips from /sys/class/hwmon and thermal zones from /sys/class/thermal under
// `root` ("/" on a real machine; tests point it at a fixture tree). Linux has no separate firmware
// zone table: the kernel's thermal zones already are the firmware's, so that source never connects.
std::shared_ptr<ThermalSources> make_linux_thermal_sources(std::filesystem::path root);

}  // namespace quorvel

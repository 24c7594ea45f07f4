#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/privacy.hpp"

namespace quorvel {

// The microphone from the sound server's recording streams (`pactl` by argument vector, with a
// time limit); the camera from the processes under `root`/proc that hold a /dev/video* device
// open (only the user's own processes can be seen). `root` is "/" on a real machine; tests point
// it at a fixture tree, and `pactl` at a stand-in.
std::shared_ptr<SensorUse> make_linux_sensor_use(std::filesystem::path root, std::string pactl = "pactl",
                                                 std::chrono::milliseconds timeout = std::chrono::seconds(2));

}  // namespace quorvel

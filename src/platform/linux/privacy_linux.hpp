#pragma once
#include <filesystem>
#include <memory>

#include "platform/privacy.hpp"

namespace quorvel {

// The microphone from the sound server's recording streams, as a PulseWatch keeps them
// (the question only copies its last answer); the camera from the processes under `root`/proc
// that hold a /dev/video* device open (only the user's own processes can be seen), walked on the
// blocking pool: a question answers what the last walk found and starts the next. `root` is "/"
// on a real machine; tests point it at a fixture tree.
std::shared_ptr<SensorUse> make_linux_sensor_use(std::filesystem::path root);

}  // namespace quorvel

#pragma once
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/privacy.hpp"

namespace quorvel {

// The microphone from the sound server's recording streams, as a PulseWatch keeps them
// (the question only copies its last answer); the camera from the processes under `root`/proc
// that hold a /dev/video* device open (only the user's own processes can be seen), walked on the
// blocking pool: a question answers what the last walk found.
//
// Walking every process's open files costs milliseconds per hundred processes, so it runs only
// when it can find something new: the first time, and for kCameraRecheck after a camera device
// under `root`/dev was opened or closed (inotify tells; the window covers a process whose open
// file is not listed yet when the event arrives) or a device came or went. Without inotify, or
// with a camera device it cannot watch, every
// question starts a walk. `root` is "/" on a real machine; tests point it at a fixture tree and
// pass their own clock and a runner for the walks (the blocking pool when empty).
inline constexpr std::chrono::seconds kCameraRecheck{4};
using WalkRunner = std::function<void(std::function<void()>)>;
std::shared_ptr<SensorUse> make_linux_sensor_use(
    std::filesystem::path root,
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now,
    WalkRunner run_walk = {});

}  // namespace quorvel

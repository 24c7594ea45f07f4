#include "platform/linux/privacy_linux.hpp"

#include <atomic>
#include <mutex>
#include <system_error>

#include "common/thread_pool.hpp"

#include "platform/linux/pulse_watch.hpp"
#include "privacy/sensor_status.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Whether a process under `root`/proc holds a video capture device open.
bool camera_device_open(const fs::path& root) {
  std::error_code ec;
  for (const auto& process : fs::directory_iterator(root / "proc", ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fd_ec;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
      std::error_code link_ec;
      const fs::path target = fs::read_symlink(fd.path(), link_ec);
      if (!link_ec && is_camera_device(target.native())) return true;
    }
  }
  return false;
}

class LinuxSensorUse final : public SensorUse {
 public:
  explicit LinuxSensorUse(fs::path root) : root_(std::move(root)) {}

  // The watch starts with the first question, so a process that never asks has no such thread.
  bool microphone_in_use() override {
    std::call_once(watch_started_, [this] { watch_ = linux_impl::PulseWatch::start(); });
    return watch_->recording();
  }

  // The walk over every process's open files costs milliseconds per hundred processes, so it runs
  // on the blocking pool: a question starts one when none is under way and answers what the last
  // one found.
  bool camera_in_use() override {
    if (!has_video_device()) {  // no camera: no walk at all
      camera_->in_use.store(false);
      return false;
    }
    bool idle = false;
    if (camera_->walking.compare_exchange_strong(idle, true)) {
      try {
        blocking_pool().submit([camera = camera_, root = root_] {
          camera->in_use.store(camera_device_open(root));
          camera->walking.store(false);
        });
      } catch (...) {
        camera_->walking.store(false);
      }
    }
    return camera_->in_use.load();
  }

 private:
  bool has_video_device() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_ / "dev", ec))
      if (is_camera_device("/dev/" + entry.path().filename().string())) return true;
    return false;
  }

  struct Camera {
    std::atomic<bool> in_use{false};
    std::atomic<bool> walking{false};
  };

  fs::path root_;
  std::shared_ptr<Camera> camera_ = std::make_shared<Camera>();
  std::once_flag watch_started_;
  std::shared_ptr<linux_impl::PulseWatch> watch_;
};

}  // namespace

std::shared_ptr<SensorUse> make_linux_sensor_use(std::filesystem::path root) {
  return std::make_shared<LinuxSensorUse>(std::move(root));
}

}  // namespace quorvel

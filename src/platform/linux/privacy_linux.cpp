#include "platform/linux/privacy_linux.hpp"

#include <mutex>
#include <system_error>

#include "platform/linux/pulse_watch.hpp"
#include "privacy/sensor_status.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class LinuxSensorUse final : public SensorUse {
 public:
  explicit LinuxSensorUse(fs::path root) : root_(std::move(root)) {}

  // The watch starts with the first question, so a process that never asks has no such thread.
  bool microphone_in_use() override {
    std::call_once(watch_started_, [this] { watch_ = linux_impl::PulseWatch::start(); });
    return watch_->recording();
  }

  bool camera_in_use() override {
    if (!has_video_device()) return false;  // no camera: no walk over every process's files
    std::error_code ec;
    for (const auto& process : fs::directory_iterator(root_ / "proc", ec)) {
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

 private:
  bool has_video_device() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root_ / "dev", ec))
      if (is_camera_device("/dev/" + entry.path().filename().string())) return true;
    return false;
  }

  fs::path root_;
  std::once_flag watch_started_;
  std::shared_ptr<linux_impl::PulseWatch> watch_;
};

}  // namespace

std::shared_ptr<SensorUse> make_linux_sensor_use(std::filesystem::path root) {
  return std::make_shared<LinuxSensorUse>(std::move(root));
}

}  // namespace quorvel

#include "common/files.hpp"
#include "platform/linux/privacy_linux.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <system_error>
#include <vector>

#include "common/thread_pool.hpp"

#include "platform/linux/pulse_watch.hpp"
#include "privacy/sensor_status.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Whether a process under `root`/proc holds a video capture device open.
bool camera_device_open(const fs::path& root) {
  for (const fs::path& process : folder_entries(root / "proc")) {
    const std::string pid = process.filename().string();
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const fs::path& fd : folder_entries(process / "fd")) {
      std::error_code link_ec;
      const fs::path target = fs::read_symlink(fd, link_ec);
      if (!link_ec && is_camera_device(target.native())) return true;
    }
  }
  return false;
}

// Opens and closes of the camera devices under `root`/dev, and devices coming and going, read
// without blocking when asked. Not usable (no inotify) means: assume something changed each time.
class CameraDeviceEvents {
 public:
  explicit CameraDeviceEvents(fs::path dev) : dev_(std::move(dev)), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0 && inotify_add_watch(fd_, dev_.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO) < 0) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ >= 0) watch_devices();
  }
  ~CameraDeviceEvents() {
    if (fd_ >= 0) ::close(fd_);
  }
  CameraDeviceEvents(const CameraDeviceEvents&) = delete;
  CameraDeviceEvents& operator=(const CameraDeviceEvents&) = delete;

  // A device that cannot be watched (not readable by this user) would open and close unseen.
  bool usable() const { return fd_ >= 0 && !unwatched_; }
  bool any_device() const { return any_device_; }

  // Drains what happened since the last call; true when a camera device was opened, closed,
  // added or removed (or the queue overflowed, which may have hidden one).
  bool changed() {
    if (fd_ < 0) {
      any_device_ = list_devices().size() > 0;
      return true;
    }
    bool changed = false, rescan = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          changed = rescan = true;
        } else if (event->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) {
          if (event->len && is_camera_device("/dev/" + std::string(event->name))) changed = rescan = true;
        } else if (event->mask & (IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) {
          changed = true;
        }
      }
    }
    if (rescan) watch_devices();
    return changed;
  }

 private:
  std::vector<fs::path> list_devices() const {
    std::vector<fs::path> out;
    for (const fs::path& entry : folder_entries(dev_))
      if (is_camera_device("/dev/" + entry.filename().string())) out.push_back(entry);
    return out;
  }

  // A watch added twice is the same watch; a removed device's watch ends by itself.
  void watch_devices() {
    const std::vector<fs::path> devices = list_devices();
    any_device_ = !devices.empty();
    unwatched_ = false;
    for (const fs::path& device : devices)
      if (inotify_add_watch(fd_, device.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) unwatched_ = true;
  }

  fs::path dev_;
  int fd_;
  bool any_device_ = false;
  bool unwatched_ = false;
};

class LinuxSensorUse final : public SensorUse {
 public:
  LinuxSensorUse(fs::path root, std::function<Clock::time_point()> now, WalkRunner run_walk)
      : root_(std::move(root)), now_(std::move(now)), run_walk_(std::move(run_walk)), devices_(root_ / "dev") {
    if (!run_walk_) run_walk_ = [](std::function<void()> walk) { blocking_pool().submit(std::move(walk)); };
  }

  // The watch starts with the first question, so a process that never asks has no such thread.
  bool microphone_in_use() override {
    std::call_once(watch_started_, [this] { watch_ = linux_impl::PulseWatch::start(); });
    return watch_->recording();
  }

  bool camera_in_use() override {
    std::lock_guard lock(mutex_);
    const Clock::time_point now = now_();
    if (devices_.changed() || first_) recheck_until_ = now + kCameraRecheck;
    first_ = false;
    if (!devices_.any_device()) {  // no camera: no walk at all
      camera_->in_use.store(false);
      return false;
    }
    if (!devices_.usable() || now < recheck_until_) start_walk();
    return camera_->in_use.load();
  }

 private:
  // Starts a walk unless one is under way.
  void start_walk() {
    bool idle = false;
    if (!camera_->walking.compare_exchange_strong(idle, true)) return;
    try {
      run_walk_([camera = camera_, root = root_] {
        camera->in_use.store(camera_device_open(root));
        camera->walking.store(false);
      });
    } catch (...) {
      camera_->walking.store(false);
    }
  }

  struct Camera {
    std::atomic<bool> in_use{false};
    std::atomic<bool> walking{false};
  };

  fs::path root_;
  std::function<Clock::time_point()> now_;
  WalkRunner run_walk_;
  std::mutex mutex_;
  CameraDeviceEvents devices_;
  bool first_ = true;
  Clock::time_point recheck_until_{};
  std::shared_ptr<Camera> camera_ = std::make_shared<Camera>();
  std::once_flag watch_started_;
  std::shared_ptr<linux_impl::PulseWatch> watch_;
};

}  // namespace

std::shared_ptr<SensorUse> make_linux_sensor_use(std::filesystem::path root,
                                                 std::function<std::chrono::steady_clock::time_point()> now,
                                                 WalkRunner run_walk) {
  return std::make_shared<LinuxSensorUse>(std::move(root), std::move(now), std::move(run_walk));
}

}  // namespace quorvel

/*
 * Takes and releases the lock its header describes. Every lock and unlock goes through the
 * recursive mutex and tracks depth_. Only the outermost lock() opens the lock file and waits for
 * its flock, retrying every 2 ms until wait_ has passed.
 */
#include "calendar/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace quorvel {

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

void FileLock::lock_for_reading() {
  mutex_.lock();
  ++depth_;
}

void FileLock::lock() {
  mutex_.lock();
  ++depth_;
  if (change_depth_ > 0) return;  // this thread already holds it for a change
  change_depth_ = depth_;
  shut_out_ = false;
  fd_ = ::open(lock_file_().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + wait_;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) return;  // no flock here (e.g. some network file systems)
    if (std::chrono::steady_clock::now() >= deadline) {
      shut_out_ = true;
      ::close(fd_);
      fd_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void FileLock::unlock() {
  // Only the unlock that matches the outermost lock() closes the descriptor and clears the change
  // state. Inner and reading unlocks only drop one level.
  if (depth_ == change_depth_) {
    if (fd_ >= 0) ::close(fd_);  // releases the flock
    fd_ = -1;
    change_depth_ = 0;
    shut_out_ = false;
  }
  --depth_;
  mutex_.unlock();
}

}  // namespace quorvel

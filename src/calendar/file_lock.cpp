#include "calendar/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace quorvel {

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);
}

void FileLock::lock() {
  mutex_.lock();
  if (depth_++ > 0) return;
  fd_ = ::open(lock_file_().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

void FileLock::unlock() {
  if (--depth_ == 0 && fd_ >= 0) {
    ::close(fd_);  // releases the flock
    fd_ = -1;
  }
  mutex_.unlock();
}

}  // namespace quorvel

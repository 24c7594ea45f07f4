#pragma once
// An advisory lock over one or more files of the data folder, held by one thread of this process
// and excluding every other process that uses the same lock file: a recursive mutex inside the
// process, flock(LOCK_EX) on "<lock file>" across processes. The same thread may take it again
// (a change to two files under one lock); the flock is taken once, on the outermost lock().
#include <filesystem>
#include <functional>
#include <mutex>

namespace quorvel {

class FileLock {
 public:
  using PathFn = std::function<std::filesystem::path()>;
  explicit FileLock(PathFn lock_file) : lock_file_(std::move(lock_file)) {}
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // When the lock file cannot be created (a read-only or missing folder), only the mutex is
  // taken: every write into that folder fails anyway.
  void lock();
  void unlock();

 private:
  PathFn lock_file_;
  std::recursive_mutex mutex_;
  int depth_ = 0;
  int fd_ = -1;
};

}  // namespace quorvel

#pragma once
// An advisory lock over one or more files of the data folder, held by one thread of this process
// and excluding every other process that uses the same lock file: a recursive mutex inside the
// process, flock(LOCK_EX) on "<lock file>" across processes. The same thread may take it again
// (a change to two files under one lock); the flock is taken once, on the outermost lock().
// Another process holds it only while it writes; one that is frozen while holding it is waited
// for a bounded time, after which lock() returns without the flock and shut_out() says so.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>

namespace quorvel {

class FileLock {
 public:
  using PathFn = std::function<std::filesystem::path()>;
  explicit FileLock(PathFn lock_file, std::chrono::milliseconds wait = std::chrono::seconds(3))
      : lock_file_(std::move(lock_file)), wait_(wait) {}
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  // For a change. When the lock file cannot be created (a read-only or missing folder), only the
  // mutex is taken: every write into that folder fails anyway.
  void lock();
  // For reading: the mutex alone. Files are replaced whole, so reading needs nothing from other
  // processes, and a read neither waits for them nor creates the lock file. A lock() inside it
  // still takes the flock.
  void lock_for_reading();
  void unlock();
  // True while held for a change by this thread when another process kept the flock past the
  // wait: reading is still safe, changing is not.
  bool shut_out() const { return shut_out_; }

 private:
  PathFn lock_file_;
  std::chrono::milliseconds wait_;
  bool shut_out_ = false;
  std::recursive_mutex mutex_;
  int depth_ = 0;
  int change_depth_ = 0;  // the depth of the outermost lock() still held; 0 when none is
  int fd_ = -1;
};

}  // namespace quorvel

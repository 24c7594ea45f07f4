#pragma once
// Disks that refuse writes, for tests of what a store does when nothing can be written.
#include <sys/resource.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace quorvel::testing {

// While it lives, no regular file of this process may grow to `bytes` or beyond (RLIMIT_FSIZE):
// a write there fails with EFBIG, as on a full disk, without root. SIGXFSZ is ignored meanwhile,
// so the refused write fails instead of ending the test.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(rlim_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

// A tmpfs of `bytes` mounted on a fresh folder in a mount namespace of this process's own, so
// nothing outside sees it. Needs root (CAP_SYS_ADMIN): mount() gives null otherwise, and the
// test should skip. The mount goes with the process.
class PrivateTmpfs {
 public:
  static std::unique_ptr<PrivateTmpfs> mount(std::size_t bytes, std::string* why_not = nullptr);
  ~PrivateTmpfs();
  const std::filesystem::path& path() const { return path_; }
  // Fills what is left with one file, so the next write that needs a block fails with ENOSPC.
  bool fill();
  // Turns the whole file system read-only (EROFS); files must not be open for writing.
  bool remount_read_only();

 private:
  explicit PrivateTmpfs(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace quorvel::testing

/*
 * Provides two ways to make writes fail in tests. ScopedFileSizeLimit lowers the soft RLIMIT_FSIZE
 * and ignores SIGXFSZ, and restores both when it goes away. PrivateTmpfs::mount first moves the
 * process into a mount namespace of its own, once per process, and then mounts a tmpfs of fixed
 * size on a randomly named folder under the temp directory. fill and remount_read_only act on that
 * mount, and the destructor detaches it and removes the folder.
 */
#include "support/full_disk.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace quorvel::testing {
namespace fs = std::filesystem;

ScopedFileSizeLimit::ScopedFileSizeLimit(rlim_t bytes) {
  // The signal is ignored before the limit drops, so a write that crosses the limit fails and does
  // not end the process.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  ::getrlimit(RLIMIT_FSIZE, &old_);
  rlimit limit = old_;
  // Only the soft limit changes; the hard limit stays as it was.
  limit.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) throw std::runtime_error("cannot set RLIMIT_FSIZE");
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &old_);
  std::signal(SIGXFSZ, old_handler_);
}

std::unique_ptr<PrivateTmpfs> PrivateTmpfs::mount(std::size_t bytes, std::string* why_not) {
  auto refuse = [&](const char* what) -> std::unique_ptr<PrivateTmpfs> {
    if (why_not) *why_not = std::string(what) + ": " + std::strerror(errno);
    return nullptr;
  };
  // Static, so the namespace switch happens once per process and every later mount reuses that
  // namespace.
  static bool private_namespace = false;
  if (!private_namespace) {
    if (::unshare(CLONE_NEWNS) != 0) return refuse("unshare(CLONE_NEWNS)");
    // Mounts made from here on stay in this process's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return refuse("make / private");
    private_namespace = true;
  }
  std::random_device rd;
  fs::path dir = fs::temp_directory_path() / ("quorvel-tmpfs-" + std::to_string(rd()));
  std::error_code ec;
  if (!fs::create_directory(dir, ec)) return refuse("create the mount point");
  // For example, bytes 1048576 gives "size=1048576,mode=0700".
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    auto refused = refuse("mount tmpfs");
    fs::remove(dir, ec);
    return refused;
  }
  return std::unique_ptr<PrivateTmpfs>(new PrivateTmpfs(dir));
}

PrivateTmpfs::~PrivateTmpfs() {
  ::umount2(path_.c_str(), MNT_DETACH);
  std::error_code ec;
  fs::remove(path_, ec);
}

bool PrivateTmpfs::fill() {
  const fs::path filler = path_ / ".filler";
  int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<char> block(4096, 'x');
  // Appends 4096-byte blocks until a write fails or writes nothing, and retries a write that a
  // signal interrupted.
  for (;;) {
    ssize_t n = ::write(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  // Only ENOSPC counts as full; any other failure, EFBIG from a size limit for one, gives false.
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

bool PrivateTmpfs::remount_read_only() {
  return ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace quorvel::testing

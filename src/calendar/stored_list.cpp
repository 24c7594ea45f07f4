#include "calendar/stored_list.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/clock.hpp"

namespace quorvel {
namespace fs = std::filesystem;

bool move_file_aside(const fs::path& path) {
  fs::path aside = path;
  aside += ".unreadable-" + std::to_string(unix_now_ms());
  if (std::rename(path.c_str(), aside.c_str()) == 0) return true;
  return errno == ENOENT;  // someone else moved or replaced it first
}

void remove_stale_temp_files(const fs::path& path) {
  const std::string prefix = "." + path.filename().string() + ".tmp";
  std::error_code ec;
  for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || !name.starts_with(prefix)) continue;
    if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
    std::error_code ignored;
    if (it->is_regular_file(ignored)) fs::remove(it->path(), ignored);
  }
}

namespace {

StoredFileStamp stamp_from(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_size, st.st_mtim}; }

}  // namespace

Result<std::optional<StoredFileStamp>> stamp_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return std::optional<StoredFileStamp>(stamp_from(st));
  if (errno == ENOENT || errno == ENOTDIR) return std::optional<StoredFileStamp>();
  return fail(path.string() + ": " + std::strerror(errno));
}

bool HeldFile::open(const fs::path& path) {
  reset();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);  // a FIFO must not block
  if (fd_ < 0) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    reset();
    return false;
  }
  stamp_ = stamp_from(st);
  return true;
}

std::optional<std::string> HeldFile::read_all() const {
  if (fd_ < 0) return std::nullopt;
  std::string text;
  char buf[65536];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd_, buf, sizeof buf, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buf, static_cast<size_t>(n));
    offset += n;
  }
}

void HeldFile::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  stamp_.reset();
}

}  // namespace quorvel

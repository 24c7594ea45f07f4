#include "calendar/stored_list.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include "common/clock.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

std::string errno_text(const std::string& what, const fs::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

Result<std::optional<KeptAside>> keep_file_aside(const fs::path& path) {
  fs::path aside = path;
  aside += ".unreadable-" + std::to_string(unix_now_ms());
  // A second name keeps the file in its place until the new one replaces it in one step.
  if (::link(path.c_str(), aside.c_str()) == 0) return std::optional<KeptAside>(KeptAside{path, aside, false});
  if (errno == ENOENT) return std::optional<KeptAside>();  // someone else moved or replaced it first
  if (std::rename(path.c_str(), aside.c_str()) == 0) return std::optional<KeptAside>(KeptAside{path, aside, true});
  if (errno == ENOENT) return std::optional<KeptAside>();
  return fail(errno_text("cannot keep the unreadable file", path) + " aside");
}

void KeptAside::undo() const {
  if (renamed) (void)std::rename(aside.c_str(), path.c_str());
  else (void)::unlink(aside.c_str());
}

Result<StagedFile> StagedFile::write(const fs::path& path, std::string_view bytes) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  const fs::path temp = folder / ("." + path.filename().string() + ".tmp" + std::to_string(rng() & 0xffffffff));
  // Refusals name the file the caller asked for: the temporary one means nothing to a reader.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text("cannot write", path));
  StagedFile staged(path, temp);  // from here on its temporary file goes with it on failure
  auto give_up = [&] {
    const std::string reason = errno_text("cannot write", path);
    ::close(fd);
    return fail(reason);
  };
  for (const char* p = bytes.data(); p < bytes.data() + bytes.size();) {
    const ssize_t n = ::write(fd, p, static_cast<size_t>(bytes.data() + bytes.size() - p));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return give_up();
    p += n;
  }
  if (::fsync(fd) != 0) return give_up();
  if (::close(fd) != 0) return fail(errno_text("cannot write", path));
  return staged;
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : path_(std::move(other.path_)), temp_(std::exchange(other.temp_, fs::path())) {}

StagedFile::~StagedFile() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Status StagedFile::put_in_place() {
  if (temp_.empty()) return fail("nothing staged for " + path_.string());
  if (::rename(temp_.c_str(), path_.c_str()) != 0) return fail(errno_text("cannot replace", path_));
  temp_.clear();
  const fs::path folder = path_.has_parent_path() ? path_.parent_path() : fs::path(".");
  if (const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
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

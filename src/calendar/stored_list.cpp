#include "calendar/stored_list.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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

// How many names after "<name>.unreadable-<ms>" are tried before keeping a file aside is refused.
constexpr int kMaxAsideNames = 1000;

fs::path folder_of(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// Makes a rename in the folder last.
void sync_folder(const fs::path& path) {
  if (const int dfd = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

fs::path temporary_name(const fs::path& path) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  return folder_of(path) / ("." + path.filename().string() + ".tmp" + std::to_string(rng() & 0xffffffff));
}

}  // namespace

Result<std::optional<KeptAside>> keep_file_aside(const fs::path& path, std::uint64_t now_ms) {
  using Kept = std::optional<KeptAside>;
  const std::string base = path.string() + ".unreadable-" + std::to_string(now_ms);
  for (int n = 1; n <= kMaxAsideNames; ++n) {
    const fs::path aside = n == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
    // A second name keeps the file in its place until the new one replaces it in one step.
    if (::link(path.c_str(), aside.c_str()) == 0) return Kept(KeptAside{path, aside, false});
    if (errno == ENOENT) return Kept();  // someone else moved or replaced it first
    if (errno == EEXIST) continue;
    // No second names here (or a folder): the file itself moves, onto a name nothing holds.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
      return Kept(KeptAside{path, aside, true});
    if (errno == ENOENT) return Kept();
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) break;
    // A file system that cannot rename without replacing: look first (other writers of ours are
    // locked out meanwhile).
    struct stat st {};
    if (::lstat(aside.c_str(), &st) == 0) continue;
    if (std::rename(path.c_str(), aside.c_str()) == 0) return Kept(KeptAside{path, aside, true});
    if (errno == ENOENT) return Kept();
    break;
  }
  return fail(errno_text("cannot keep the unreadable file", path) + " aside");
}

void KeptAside::undo() const {
  if (renamed) (void)std::rename(aside.c_str(), path.c_str());
  else (void)::unlink(aside.c_str());
}

Status Replacement::undo() {
  if (!undoable_) return fail("the change of " + path_.string() + " cannot be taken back");
  if (kept_) {
    // Either kind of kept copy goes back under the name in one step.
    if (std::rename(kept_->aside.c_str(), path_.c_str()) != 0) return fail(errno_text("cannot put back", path_));
    kept_.reset();
    sync_folder(path_);
    return {};
  }
  if (previous_) {
    Status back = previous_->put_in_place();
    previous_.reset();
    return back;
  }
  // There was no file.
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return fail(errno_text("cannot put back", path_));
  sync_folder(path_);
  return {};
}

Result<StagedFile> StagedFile::write(const fs::path& path, std::string_view bytes) {
  const fs::path temp = temporary_name(path);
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

Result<std::optional<StagedFile>> StagedFile::keep_current(const fs::path& path,
                                                          const std::function<std::optional<std::string>()>& bytes) {
  using Kept = std::optional<StagedFile>;
  for (int attempt = 0; attempt < 3; ++attempt) {
    const fs::path temp = temporary_name(path);
    if (::link(path.c_str(), temp.c_str()) == 0) return Kept(StagedFile(path, temp));
    if (errno == ENOENT) return Kept();
    if (errno == EEXIST) continue;  // a leftover under that name: draw another
    break;
  }
  // No second names on this file system: a copy of what the file held.
  const auto held = bytes();
  if (!held) return fail(errno_text("cannot keep the current version of", path));
  auto copy = write(path, *held);
  if (!copy) return fail(copy.error());
  return Kept(std::move(*copy));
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
  sync_folder(path_);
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

/*
 * Creates a file whose content becomes visible under its final name only once complete. create
 * opens either an unnamed O_TMPFILE file in the folder or a hidden ".part" name with O_EXCL, and
 * write appends bytes. publish flushes once, links or renames the file to a name nothing holds,
 * then syncs the folder. The destructor closes the descriptor and removes a hidden name never
 * published.
 */
#include "common/new_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace quorvel {
namespace fs = std::filesystem;

namespace {

std::string errno_text(const std::string& what, const fs::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

std::string random_hex() {
  // Each thread seeds its own generator once, so no lock is needed.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(rng()));
  return text;
}

void sync_folder(const fs::path& folder) {
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is left unsynced, and no error is reported.
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

}  // namespace

Result<NewFile> NewFile::create(const fs::path& folder_in, mode_t mode, Naming naming) {
  const fs::path folder = folder_in.empty() ? fs::path(".") : folder_in;
  if (naming == Naming::Anonymous) {
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) return NewFile(fd, folder, {});
    // File systems without unnamed files answer one of these; they get a hidden name instead.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
      return fail(errno_text("cannot create a file in", folder));
  }
  // The name ends in ".part", which no name the caller publishes under is expected to.
  for (int attempt = 0; attempt < 8; ++attempt) {
    fs::path temp = folder / ("." + random_hex() + ".part");
    // O_EXCL turns a name clash into EEXIST, which leads to another random name, at most eight
    // times.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return NewFile(fd, folder, temp);
    if (errno != EEXIST) return fail(errno_text("cannot create a file in", folder));
  }
  return fail("cannot create a file in " + folder.string() + ": no free temporary name");
}

// The moved-from object keeps no descriptor and no temporary name, so its destructor neither
// closes nor unlinks.
NewFile::NewFile(NewFile&& other) noexcept
    : fd_(other.fd_),
      folder_(std::move(other.folder_)),
      temp_(std::move(other.temp_)),
      flushed_(other.flushed_),
      published_(other.published_) {
  other.fd_ = -1;
  other.temp_.clear();
}

NewFile::~NewFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!published_ && !temp_.empty()) ::unlink(temp_.c_str());
}

Status NewFile::write(std::string_view bytes, const fs::path& shown_as) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    // An interrupted call is retried, and a short write continues from where it stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno_text("cannot write", shown_as));
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<bool> NewFile::publish(const fs::path& path) {
  if (published_) return fail("cannot create " + path.string() + ": the file already has a name");
  // flushed_ lets a publish retried under another name, after a false answer, skip a second fsync.
  if (!flushed_) {
    if (::fsync(fd_) != 0) return fail(errno_text("cannot write", path));
    flushed_ = true;
  }
  if (temp_.empty()) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    // linkat through /proc/self/fd gives the unnamed file a name, failing with EEXIST rather than
    // replacing.
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) return false;
      return fail(errno_text("cannot create", path));
    }
  } else if (::renameat2(AT_FDCWD, temp_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return false;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return fail(errno_text("cannot create", path));
    // No "no replace" renaming here (network file systems): a second link is as safe.
    if (::link(temp_.c_str(), path.c_str()) == 0) {
      ::unlink(temp_.c_str());
    } else {
      if (errno == EEXIST) return false;
      if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return fail(errno_text("cannot create", path));
      // Neither: look, then rename. A name taken between the two steps would be replaced; only
      // file systems without both facilities come here.
      struct stat st {};
      // lstat, not stat, so a dangling link counts as taken.
      if (::lstat(path.c_str(), &st) == 0) return false;
      if (::rename(temp_.c_str(), path.c_str()) != 0) return fail(errno_text("cannot create", path));
    }
  }
  // From here on the destructor leaves the name in place; a failed folder sync is not reported.
  published_ = true;
  sync_folder(folder_);
  return true;
}

}  // namespace quorvel

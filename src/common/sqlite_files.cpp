#include "common/sqlite_files.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace quorvel {
namespace {

// SQLite's own reads of devices: its randomness, and the filler it opens in place of a closed
// standard stream.
bool sqlite_own_device(const char* path, int flags) {
  return (flags & O_ACCMODE) == O_RDONLY && (std::strcmp(path, "/dev/urandom") == 0 || std::strcmp(path, "/dev/null") == 0);
}

// open(2) as the unix VFS calls it, never waiting: the file is opened non-blocking, kept only when
// it is an ordinary file or a folder (SQLite opens folders to sync them), then made blocking again
// as asked.
int open_ordinary(const char* path, int flags, int mode) {
  const int fd = ::open(path, flags | O_NONBLOCK, static_cast<mode_t>(mode));
  if (fd < 0) return fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 ||
      (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode) && !sqlite_own_device(path, flags))) {
    ::close(fd);
    errno = ENXIO;
    return -1;
  }
  if (!(flags & O_NONBLOCK)) {
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  }
  return fd;
}

}  // namespace

void keep_sqlite_to_ordinary_files() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Every unix VFS (unix, unix-excl, unix-dotfile, ...) shares the one table of system calls.
    if (sqlite3_vfs* vfs = sqlite3_vfs_find("unix"); vfs && vfs->iVersion >= 3 && vfs->xSetSystemCall)
      vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&open_ordinary));
  });
}

std::optional<std::string> sqlite_files_refusal(const std::filesystem::path& database) {
  struct stat st {};
  // The database itself may be a folder: SQLite then says it cannot open it.
  if (::stat(database.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))
    return database.filename().string() + " is not an ordinary file";
  for (const char* suffix : kSqliteSideSuffixes) {
    std::filesystem::path beside = database;
    beside += suffix;
    if (::stat(beside.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return beside.filename().string() + " is not an ordinary file";
  }
  return std::nullopt;
}

}  // namespace quorvel

/*
 * Finds and creates the program's data folder and a per-user temporary folder, and reads and
 * writes whole files. Failures come back as Result or Status values whose message is built by
 * errno_text from the system's errno. Writes go to a randomly named file beside the target, which
 * is fsynced and then renamed over it. Folder listing uses the error_code overloads so that it
 * never throws.
 */
#include "common/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace quorvel {
namespace fs = std::filesystem;

namespace {

// Reads errno when called, so it must run before any other system call can overwrite it.
std::string errno_text(const std::string& what, const fs::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// An unset variable and an empty one are treated the same: both give nullptr.
const char* env_nonempty(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

}  // namespace

fs::path data_dir() {
  fs::path base;
  // Each variable is tried in turn, and the first one that is set and not empty wins, so APPDATA
  // takes precedence even outside Windows.
  if (const char* appdata = env_nonempty("APPDATA")) {
    base = appdata;
  } else if (const char* xdg = env_nonempty("XDG_DATA_HOME")) {
    base = xdg;
  } else if (const char* home = env_nonempty("HOME")) {
    base = fs::path(home) / ".local" / "share";
  } else if (auto temp = private_temp_dir()) {
    // The shared temporary folder is open to every user: only the private one of this user.
    base = *temp;
  } else {
    // No folder of ours to use: a path nothing can be created under, so every file operation
    // that follows fails instead of landing in a folder someone else controls.
    return fs::path("/dev/null/Quorvel");
  }
  fs::path dir = base / "Quorvel";
  std::error_code ec;
  // create_directories returns true only when it created something this call, so an existing
  // folder keeps its mode. chmod affects only the last component, and its failure is ignored.
  if (fs::create_directories(dir, ec)) ::chmod(dir.c_str(), 0700);
  return dir;
}

Result<fs::path> private_temp_dir() {
  const char* tmp = env_nonempty("TMPDIR");
  // The user id in the name keeps users sharing one TMPDIR apart, for example "/tmp/quorvel-1000"
  // for uid 1000.
  fs::path dir = fs::path(tmp ? tmp : "/tmp") / ("quorvel-" + std::to_string(::getuid()));
  // EEXIST is accepted because a folder made earlier is reused, but it still has to pass the
  // checks below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(errno_text("cannot create", dir));
  struct stat st {};
  // lstat rather than stat, so a symlink at this path is seen as a link and fails the S_ISDIR test
  // instead of being followed.
  if (::lstat(dir.c_str(), &st) != 0) return fail(errno_text("cannot inspect", dir));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0)
    return fail("unsafe temporary folder " + dir.string());
  return dir;
}

Status write_file_atomic(const fs::path& path, std::string_view bytes) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // One generator per thread, seeded once, so threads need no lock. O_EXCL below still refuses a
  // name that happens to exist already.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  // For "cfg.json" this gives a hidden name such as ".cfg.json.tmp123456" in the same folder, so
  // the later rename never crosses file systems.
  fs::path tmp = folder / ("." + path.filename().string() + ".tmp" + std::to_string(rng() & 0xffffffff));
  // Refusals name the file the caller asked for: the temporary one means nothing to a reader.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_text("cannot write", path));
  // Builds the message first, while errno still holds the failing call's reason, and only then
  // closes and unlinks the temporary file.
  auto give_up = [&](const char* what) {
    const std::string msg = errno_text(what, path);
    // fd is set to -1 once close has been tried, so a later give_up does not close it a second
    // time.
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return fail(msg);
  };
  const char* p = bytes.data();
  size_t left = bytes.size();
  // write may take fewer bytes than asked, so the loop advances by what was written; EINTR is
  // retried rather than treated as failure.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up("cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // The data must reach the disk before the rename makes the name point at it; otherwise a crash
  // could leave an empty or partial file under the real name.
  if (::fsync(fd) != 0) return give_up("cannot write");
  const int closed = ::close(fd);
  fd = -1;
  if (closed != 0) return give_up("cannot write");
  // rename replaces the target atomically, so readers see either the old file or the complete new
  // one.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return give_up("cannot replace");
  // Syncing the folder makes the rename itself durable. It is best effort: a failure here still
  // reports success.
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

Result<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(errno_text("cannot open", path));
  std::ostringstream out;
  out << in.rdbuf();
  // Only bad() counts as a read error here.
  if (in.bad()) return fail(errno_text("cannot read", path));
  return out.str();
}

std::vector<fs::path> folder_entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  // increment(ec) stops the loop at the first error and keeps the entries gathered until then. An
  // error when opening the folder gives an empty list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  return entries;
}

}  // namespace quorvel

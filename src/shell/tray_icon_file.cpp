#include "shell/tray_icon_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/files.hpp"

namespace quorvel {
namespace {

// Whether `path` is a regular file holding exactly `bytes`.
bool holds_exactly(const std::filesystem::path& path, std::string_view bytes) {
  // Non-blocking and without following links: whatever sits at the name, the answer is quick.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == bytes.size();
  std::string held(same ? bytes.size() : 0, '\0');
  for (std::size_t done = 0; same && done < held.size();) {
    const ssize_t n = ::read(fd, held.data() + done, held.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) same = false;
    else done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return same && held == bytes;
}

}  // namespace

TrayIconSource place_tray_icon(const std::filesystem::path& folder, std::string_view name, std::string_view png) {
  const std::filesystem::path file = folder / (std::string(name) + ".png");
  if (!png.empty() && (holds_exactly(file, png) || write_file_atomic(file, png))) return {folder, std::string(name)};
  return {std::nullopt, std::string(kFallbackTrayIconName)};
}

}  // namespace quorvel

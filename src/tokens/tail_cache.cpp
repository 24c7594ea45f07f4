/*
 * Supplies the file access behind TailCache and read_file_tail: a stamp of device, inode, size and
 * nanosecond modification time, an open that refuses anything but a regular file, and a ranged
 * read. open_with_stamp must come before read_range and close_file. Its stamp is taken from the
 * open descriptor, so size and identity match the bytes then read.
 */
#include "tokens/tail_cache.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "convert/unicode.hpp"
#include "tokens/local_data.hpp"

namespace quorvel {

namespace {

FileStamp stamp_of(const struct stat& st) {
  return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   static_cast<std::uint64_t>(st.st_size),
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return stamp_of(st);
}

namespace tail_cache_detail {

int open_with_stamp(const std::filesystem::path& path, FileStamp& stamp) {
  // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the fstat check after it then
  // rejects the FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  stamp = stamp_of(st);
  return fd;
}

void close_file(int fd) { ::close(fd); }

std::string read_range(int fd, std::uint64_t from, std::uint64_t to) {
  std::string out(to > from ? static_cast<std::size_t>(to - from) : 0, '\0');
  std::size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(from + got));
    // An interrupted read is retried rather than ending the range early.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // a read error keeps what came before it
    got += static_cast<std::size_t>(n);
  }
  // Trimmed to the bytes actually read, as when the file shrank after its stamp was taken.
  out.resize(got);
  return out;
}

void visit_lines(std::string_view text, const std::function<void(const JsonIn&)>& visit) { for_each_json_line(text, visit); }

bool valid_utf8(std::string_view text) { return is_valid_utf8(text); }

}  // namespace tail_cache_detail

}  // namespace quorvel

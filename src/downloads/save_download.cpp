/*
 * Saves downloaded data into a folder without ever replacing a file there. safe_download_name
 * cleans the page's name. save_download creates the folder, copies the source into a hidden file
 * made by create_temp, then flushes and closes it. place then links that file under the first free
 * name from numbered_download_name, and the temporary name is removed. reason turns errno values
 * into short phrases for notices, and Fd closes what it holds on every early return.
 */
#include "downloads/save_download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "common/name_controls.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

// 240 bytes plus the 7 of " (9999)" is 247, within the 255-byte limit.
constexpr std::size_t kMaxNameBytes = 240;  // NAME_MAX is 255: room for " (9999)"
// Counts the dot; a longer extension is cut along with the rest of the name.
constexpr std::size_t kMaxExtensionBytes = 16;
constexpr int kMaxNumber = 9999;

// What went wrong, in words a notice can carry.
std::string reason(int err) {
  switch (err) {
    case ENOSPC:
      return "the disk is full";
    case EDQUOT:
      return "the disk quota is used up";
    case EROFS:
      return "the download folder is read-only";
    case EACCES:
    case EPERM:
      return "the download folder is not writable";
    case EFBIG:
      return "the file is too large for the download folder's disk";
    default: {
      std::string text = std::strerror(err);
      // Lower-cases the first ASCII letter so the text reads mid-sentence, as "No such file or
      // directory" becomes "no such file or directory".
      if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
      return text;
    }
  }
}

std::string not_a_folder(const fs::path& folder) { return folder.string() + " is not a folder"; }

// Backs up from `max` over UTF-8 continuation bytes, so the cut falls before a character's first
// byte. Example: "abcdé" is a b c d C3 A9, and max 5 finds A9 at index 5, steps to the lead byte
// C3 at 4 and returns "abcd".
std::string_view cut_utf8(std::string_view text, std::size_t max) {
  if (text.size() <= max) return text;
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Only '.' and ' ' are trimmed: "..report. " becomes "report".
void trim_dots_and_blanks(std::string& text) {
  auto cut = [](char c) { return c == '.' || c == ' '; };
  std::size_t start = 0;
  while (start < text.size() && cut(text[start])) ++start;
  std::size_t end = text.size();
  while (end > start && cut(text[end - 1])) --end;
  text = text.substr(start, end - start);
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now, so a failure to close (a late write error on some disks) is seen.
  int close() {
    // fd_ becomes -1 so the destructor does not close the descriptor a second time.
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// 0 when every byte of `in` reached `out`, else the errno of the read or write that failed.
int copy_all(int in, int out) {
  char buffer[64 * 1024];
  for (;;) {
    // EINTR retries the same call; short writes are finished by the inner loop.
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      done += put;
    }
  }
}

// A hidden temporary file in the folder, created new (never through a link someone left there).
Result<std::string> create_temp(int dir, Fd& out) {
  // One generator per thread, seeded once, so threads never share its state.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, ".quorvel-%016llx.part", static_cast<unsigned long long>(rng()));
    // O_EXCL fails on any existing entry, including a symbolic link, so a new file is always
    // created; 0666 is reduced by the umask.
    int fd = ::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      out.reset(fd);
      return std::string(name);
    }
    // Only a name collision is retried; after 16 collisions the EEXIST phrase is reported.
    if (errno != EEXIST) return fail(reason(errno));
  }
  return fail(reason(EEXIST));
}

// Gives the temporary file its first free name. A link (or a rename that refuses to replace, on
// disks without links) fails when the name is taken, so a file that appears meanwhile is kept.
Result<std::string> place(int dir, const std::string& temp, std::string_view name) {
  // n = 0 tries the name itself, then "name (1)" and onward up to 9999.
  for (int n = 0; n <= kMaxNumber; ++n) {
    const std::string candidate = numbered_download_name(name, n);
    if (::linkat(dir, temp.c_str(), dir, candidate.c_str(), 0) == 0) return candidate;
    int err = errno;
    if (err == EEXIST) continue;
    // These errors mean the disk takes no hard links; the rename then moves the file itself,
    // leaving no temporary name behind.
    if (err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS) {
      if (::renameat2(dir, temp.c_str(), dir, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
      err = errno;
      if (err == EEXIST) continue;
    }
    // Any other error ends the search rather than trying further numbers.
    return fail(reason(err));
  }
  return fail("every numbered name up to " + std::to_string(kMaxNumber) + " is taken");
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  std::string name;
  name.reserve(suggested.size());
  for (std::size_t i = 0; i < suggested.size();) {
    // A whole control sequence, of however many bytes, becomes one '_'.
    if (const std::size_t control = name_control_length(suggested.substr(i))) {
      name.push_back('_');
      i += control;
      continue;
    }
    const char c = suggested[i++];
    // Both separators become '_', so "a/../b" stays one name, "a_.._b".
    name.push_back(c == '/' || c == '\\' ? '_' : c);
  }
  trim_dots_and_blanks(name);
  if (name.size() > kMaxNameBytes) {
    const std::size_t dot = name.rfind('.');
    // Example: a 300-byte name ending ".pdf" keeps the 4-byte extension, and its stem is cut to
    // 236 bytes, 240 in all.
    const bool keep_extension = dot != std::string::npos && name.size() - dot <= kMaxExtensionBytes;
    if (keep_extension) {
      const std::string extension = name.substr(dot);
      name = std::string(cut_utf8(name.substr(0, dot), kMaxNameBytes - extension.size())) + extension;
    } else {
      name = std::string(cut_utf8(name, kMaxNameBytes));
    }
    // A cut can leave a trailing dot or blank, so the name is trimmed again.
    trim_dots_and_blanks(name);
  }
  return name.empty() ? "download" : name;
}

std::string numbered_download_name(std::string_view name, int n) {
  if (n <= 0) return std::string(name);
  const std::string mark = " (" + std::to_string(n) + ")";
  const std::size_t dot = name.rfind('.');
  // A name whose only dot leads it gets the mark at the end, and "report.tar.gz" with 2 gives
  // "report.tar (2).gz".
  if (dot == std::string_view::npos || dot == 0) return std::string(name) + mark;
  return std::string(name.substr(0, dot)) + mark + std::string(name.substr(dot));
}

Result<fs::path> save_download(const fs::path& folder, std::string_view name, const fs::path& source) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    // A path component that is a file yields these errors.
    if (ec == std::errc::not_a_directory || ec == std::errc::file_exists) return fail(not_a_folder(folder));
    return fail(reason(ec.value()));
  }
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return fail(errno == ENOTDIR ? not_a_folder(folder) : reason(errno));
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fail("the downloaded data could not be read (" + reason(errno) + ")");

  Fd out;
  auto temp = create_temp(dir.get(), out);
  if (!temp) return fail(temp.error());
  // Removes the temporary name; called once the file exists, on failure and after placing.
  auto drop_temp = [&] { ::unlinkat(dir.get(), temp->c_str(), 0); };

  int err = copy_all(in.get(), out.get());
  // Flushing before the link means the final name never points at data still in memory.
  if (err == 0 && ::fsync(out.get()) != 0) err = errno;
  // The close error is kept only when nothing failed earlier, so the first error is the one
  // reported.
  if (out.close() != 0 && err == 0) err = errno;
  if (err != 0) {
    drop_temp();
    return fail(reason(err));
  }

  auto placed = place(dir.get(), *temp, name);
  // After a rename the temporary name is gone, and the unlink finds nothing to remove.
  drop_temp();  // its content lives on under the new name (gone already after a rename)
  if (!placed) return fail(placed.error());
  ::fsync(dir.get());
  return folder / *placed;
}

}  // namespace quorvel

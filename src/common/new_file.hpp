#pragma once
// A new file that appears under its name only when it is whole: written and flushed first, then
// given a name that nothing holds yet. An interrupted write (a crash, kill -9, a full disk) leaves
// nothing under that name, and an existing file or link there is never replaced.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quorvel {

class NewFile {
 public:
  enum class Naming {
    Anonymous,  // an unnamed file (O_TMPFILE) where the file system allows it, else a hidden name
    Hidden,     // always a hidden temporary name ("." + random + ".part"); for tests of that path
  };

  // Starts an empty file in `folder` with `mode` (the umask applies).
  static Result<NewFile> create(const std::filesystem::path& folder, mode_t mode = 0666,
                                Naming naming = Naming::Anonymous);

  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  ~NewFile();  // a file never named is removed

  // Appends `bytes`; `shown_as` names the file in the error sentence (the name it is meant for).
  Status write(std::string_view bytes, const std::filesystem::path& shown_as);
  // Flushes the content to the disk, then gives the file the name `path` in its folder. Answers
  // false, changing nothing, when that name is taken (by anything, a dangling link too).
  Result<bool> publish(const std::filesystem::path& path);

  // The hidden temporary name, or empty for an unnamed file.
  const std::filesystem::path& temporary_path() const { return temp_; }

 private:
  NewFile(int fd, std::filesystem::path folder, std::filesystem::path temp)
      : fd_(fd), folder_(std::move(folder)), temp_(std::move(temp)) {}

  int fd_ = -1;
  std::filesystem::path folder_;
  std::filesystem::path temp_;  // empty while unnamed
  bool flushed_ = false;
  bool published_ = false;
};

}  // namespace quorvel

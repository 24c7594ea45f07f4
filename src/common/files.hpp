#pragma once
// Where the program keeps its files, and how it writes them.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quorvel {

// The data folder: $APPDATA/Quorvel when APPDATA is set, else $XDG_DATA_HOME/Quorvel, else
// ~/.local/share/Quorvel, and without HOME either the private temporary folder's "Quorvel" (a
// path under /dev/null when that folder is not safe to use). Created (0700, with parents) on
// every call; a failure to create it is left for the read or write that follows to report.
// Thread-safe.
std::filesystem::path data_dir();

// A private folder for temporary files: $TMPDIR (or /tmp) + "/quorvel-<uid>", created 0700.
// Refused when it exists but is a symlink, belongs to another user or is open to others.
Result<std::filesystem::path> private_temp_dir();

// Writes `bytes` to `path` atomically: a temp file in the same folder (0600), fsync, rename.
// Either the old content or the whole new content is on disk afterwards, never a mix.
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Reads a whole file; an error sentence names the path and the system's reason.
Result<std::string> read_file(const std::filesystem::path& path);

// The entries of `folder`, as far as it can be read: none when it cannot be opened, those read so
// far when reading stops halfway (a process's folder in /proc once the process has ended). Never
// throws, unlike a range-for over std::filesystem::directory_iterator, whose every step can.
std::vector<std::filesystem::path> folder_entries(const std::filesystem::path& folder);

}  // namespace quorvel

#pragma once
// Saving a file the page downloads into the user's download folder: the page's name made safe, an
// existing file never replaced, and never a partial file under the final name.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quorvel {

// The page's suggested name as a plain file name: path separators and the controls of
// common/name_controls.hpp (C0, DEL, C1, bidirectional) become "_", leading and trailing dots and
// blanks go (no hidden file, no "." or ".."), and a long name is cut on a character boundary to
// 240 bytes, keeping a short extension; nothing left: "download".
std::string safe_download_name(std::string_view suggested);

// "name (n).ext" for n >= 1 (before the last dot, or at the end without one); the name itself for 0.
std::string numbered_download_name(std::string_view name, int n);

// Copies the file `source` into `folder` (created when missing) as `name` (a safe name), or as the
// first free numbered name when that is taken. The bytes go to a temporary file in the folder,
// are flushed to disk and are then linked under the free name, which fails rather than replaces
// when a file of that name appeared meanwhile. Returns the saved path, or the reason in words
// ("the disk is full"). Blocking; thread-safe.
Result<std::filesystem::path> save_download(const std::filesystem::path& folder, std::string_view name,
                                            const std::filesystem::path& source);

}  // namespace quorvel

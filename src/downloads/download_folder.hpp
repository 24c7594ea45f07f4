#pragma once
// Where the user's downloads go: the desktop's download folder as the XDG user-dirs file names it
// (the way GLib's g_get_user_special_dir reads it), else ~/Downloads.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quorvel {

struct DownloadFolderEnv {
  std::string home;             // $HOME, else the password database's home; empty: none
  std::string xdg_config_home;  // $XDG_CONFIG_HOME; empty or relative: ~/.config
};

// The environment of this process. Thread-safe.
DownloadFolderEnv process_download_folder_env();

// XDG_DOWNLOAD_DIR from the text of a user-dirs.dirs file: a line `XDG_DOWNLOAD_DIR="$HOME/..."`
// or `XDG_DOWNLOAD_DIR="/..."` (the last such line counts; other forms are skipped, as GLib does).
std::optional<std::filesystem::path> user_dirs_download_dir(std::string_view text, const std::filesystem::path& home);

// The download folder for `env`; whether it exists is not checked. Fails only without a home.
Result<std::filesystem::path> download_folder(const DownloadFolderEnv& env);

}  // namespace quorvel

/*
 * Finds where downloads are saved. process_download_folder_env reads HOME (or the password
 * database's home when HOME is unset or empty) and XDG_CONFIG_HOME. download_folder then picks the
 * config folder, reads user-dirs.dirs through read_user_dirs and hands its text to
 * user_dirs_download_dir, falling back to home/Downloads. Only process_download_folder_env and
 * read_user_dirs touch the system, so the parser and the resolver work on any given text and
 * environment.
 */
#include "downloads/download_folder.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quorvel {
namespace fs = std::filesystem;

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view skip_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

// The user-dirs file, when it is a regular file of sensible size: a FIFO or a device there must not
// hold the save up.
std::optional<std::string> read_user_dirs(const fs::path& path) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the fstat test below then
  // refuses anything that is not a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> text;
  // A file over 64 KiB, or one fstat cannot describe, gives nullopt, so the config is ignored as
  // if absent.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= 64 * 1024) {
    std::string buffer(static_cast<std::size_t>(st.st_size), '\0');
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // A short read keeps only the bytes read; a failed read leaves the result empty.
    if (n >= 0) text = buffer.substr(0, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

DownloadFolderEnv process_download_folder_env() {
  DownloadFolderEnv env;
  // An empty HOME counts as unset.
  if (const char* home = std::getenv("HOME"); home && *home) {
    env.home = home;
  } else {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // On any failure of the lookup the home stays empty, which download_folder treats as having no
    // home.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
      env.home = found->pw_dir;
  }
  // Stored even when empty or relative; download_folder decides whether to use it.
  if (const char* config = std::getenv("XDG_CONFIG_HOME")) env.xdg_config_home = config;
  return env;
}

std::optional<fs::path> user_dirs_download_dir(std::string_view text, const fs::path& home) {
  constexpr std::string_view kKey = "XDG_DOWNLOAD_DIR";
  std::optional<fs::path> found;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still parsed, since npos ends the loop after it.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

    line = skip_blanks(line);
    if (!line.starts_with(kKey)) continue;
    line = skip_blanks(line.substr(kKey.size()));
    // Requiring '=' here keeps a longer key such as XDG_DOWNLOAD_DIRS from matching the prefix
    // test above.
    if (!line.starts_with('=')) continue;
    line = skip_blanks(line.substr(1));
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);
    bool under_home = false;
    if (line.starts_with("$HOME")) {
      under_home = true;
      line.remove_prefix(5);
    } else if (!line.starts_with('/')) {
      continue;
    }
    // The value runs to the last quote on the line, so anything after it is dropped.
    std::size_t quote = line.rfind('"');
    if (quote == std::string_view::npos) continue;
    std::string value(line.substr(0, quote));
    // Example: `XDG_DOWNLOAD_DIR="$HOME/Dl/"` with home /home/a gives "/Dl/", then "/Dl", then
    // "Dl" after the leading slashes go, so the result is /home/a/Dl.
    if (!value.empty() && value.back() == '/') value.pop_back();
    if (under_home) {
      // A $HOME line without a home is skipped, and an earlier match stays in force.
      if (home.empty()) continue;
      while (!value.empty() && value.front() == '/') value.erase(0, 1);
      found = value.empty() ? home : home / value;
    } else {
      // `"/"` loses its one slash above and becomes empty, so it maps back to the root.
      found = value.empty() ? fs::path("/") : fs::path(value);
    }
  }
  // Each valid line overwrites the one before, so the last valid line wins.
  return found;
}

Result<fs::path> download_folder(const DownloadFolderEnv& env) {
  const fs::path home = env.home;
  fs::path config = env.xdg_config_home;
  // A relative XDG path is invalid and ignored.
  if (config.empty() || !config.is_absolute()) {
    if (home.empty()) return fail("there is no home folder to save into");
    config = home / ".config";
  }
  if (auto text = read_user_dirs(config / "user-dirs.dirs")) {
    if (auto named = user_dirs_download_dir(*text, home)) return *named;
  }
  // Reached when the config folder was usable but gave no entry, and there is no home to fall back
  // on.
  if (home.empty()) return fail("there is no home folder to save into");
  return home / "Downloads";
}

}  // namespace quorvel

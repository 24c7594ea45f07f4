#include "autostart/autostart.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "common/files.hpp"

namespace quorvel {

std::optional<std::filesystem::path> autostart_dir() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::filesystem::path(config) / "autostart";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".config" / "autostart";
  return std::nullopt;
}

std::string desktop_exec_argument(std::string_view path) {
  // First the quoting rule of the Exec key...
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  // ...then the string escapes of every value, which readers undo before unquoting.
  std::string out;
  for (char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '%': out += "%%"; break;
      default: out += c;
    }
  }
  return out;
}

std::string desktop_exec_line(std::string_view executable) {
  // "%%" is the entry's own way to write a '%', but GLib looks for the program under the Exec
  // line's first word before it undoes that escape, does not find it and refuses the whole entry.
  // So a path with '%' is never the first word: a shell that starts its first argument does, the
  // path reaching it as data ("$0"), never as script text.
  if (executable.find('%') != std::string_view::npos)
    return "/bin/sh -c " + desktop_exec_argument("exec \"$0\"") + " " + desktop_exec_argument(executable);
  return desktop_exec_argument(executable);
}

std::string autostart_entry(std::string_view executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quorvel\n"
         "Exec=" + desktop_exec_line(executable) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

std::optional<std::string> autostart_executable(std::string_view running_executable) {
  const auto runnable = [](std::string_view path) {
    std::error_code ec;
    return !path.empty() && path.front() == '/' && std::filesystem::is_regular_file(std::string(path), ec) &&
           ::access(std::string(path).c_str(), X_OK) == 0;
  };
  if (runnable(running_executable)) return std::string(running_executable);
  constexpr std::string_view kDeleted = " (deleted)";
  if (running_executable.ends_with(kDeleted)) {
    running_executable.remove_suffix(kDeleted.size());
    if (runnable(running_executable)) return std::string(running_executable);
  }
  return std::nullopt;
}

bool set_autostart(const std::filesystem::path& dir, bool enabled, const std::string& executable) {
  const std::filesystem::path entry = dir / "Quorvel.desktop";
  std::error_code ec;
  if (!enabled) return std::filesystem::remove(entry, ec) && !ec;
  if (executable.empty()) return false;
  std::filesystem::create_directories(dir, ec);
  return write_file_atomic(entry, autostart_entry(executable)).has_value();
}

}  // namespace quorvel

#pragma once
// Starting with the desktop session: an entry "Quorvel.desktop" in the user's autostart folder
// whose Exec line runs this executable.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// $XDG_CONFIG_HOME/autostart, else $HOME/.config/autostart; none when neither is set.
std::optional<std::filesystem::path> autostart_dir();

// `path` as one quoted Exec argument: inside double quotes '"', '`', '$' and '\' are escaped
// with a backslash, then the entry's own string escapes apply ('\' doubled, newline, tab, return
// written as \n \t \r) and '%' is written "%%" so it is not read as a field code.
std::string desktop_exec_argument(std::string_view path);

// The Exec value that starts `executable`: its quoted path, or, for a path holding '%', a shell
// that starts the path given to it as its one argument (GLib cannot load an entry whose program
// path holds the "%%" escape).
std::string desktop_exec_line(std::string_view executable);

// The whole entry for an executable at `executable`.
std::string autostart_entry(std::string_view executable);

// The program an entry should start, from the target of /proc/self/exe: that path while it exists.
// A program replaced on disk while it runs (an upgrade) reads "<path> (deleted)"; the program now
// at <path> is the one to start. Nothing when no program is there: an entry would start nothing.
std::optional<std::string> autostart_executable(std::string_view running_executable);

// Enabled: writes the entry atomically (an empty executable path writes nothing and answers
// false). Disabled: removes it, answering false when there was none. True on success.
bool set_autostart(const std::filesystem::path& dir, bool enabled, const std::string& executable);

}  // namespace quorvel

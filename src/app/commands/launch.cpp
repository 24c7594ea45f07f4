#include "app/commands/launch.hpp"

#include "audio/endpoints.hpp"
#include "common/url.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace quorvel {
namespace {

bool open_with_default_handler(const LaunchPorts& ports, std::string_view target) {
  return ports.launcher && ports.launcher->open_with_shell_start(target);
}

bool start(const LaunchPorts& ports, std::string_view program, std::vector<std::string> args = {}) {
  return ports.actions && ports.actions->start_program(program, args);
}

// White space as Unicode defines it, so a link pasted with no-break or ideographic spaces around
// it still opens: the ASCII set plus U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000, in UTF-8.
constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
    "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
    "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
    "\xE3\x80\x80"};

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    if (is_ascii_space(text.front())) {
      text.remove_prefix(1);
      trimmed = true;
    }
    if (!text.empty() && is_ascii_space(text.back())) {
      text.remove_suffix(1);
      trimmed = true;
    }
    for (std::string_view space : kWideSpaces) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        trimmed = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

enum class Links { Follow, AsThemselves };

// `path` made absolute when something exists there: with Links::Follow what a link points to must
// exist, with Links::AsThemselves a dangling link is there too (to be shown). An absolute path
// never reads as an option to the program it is handed to. Text with a NUL byte names no file:
// the system would see only the part before it.
std::optional<std::filesystem::path> existing_path(std::string_view path, Links links) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(std::string(path)), ec);
  if (ec) return std::nullopt;
  const auto status = links == Links::Follow ? std::filesystem::status(absolute, ec)
                                             : std::filesystem::symlink_status(absolute, ec);
  if (!std::filesystem::exists(status)) return std::nullopt;
  return absolute;
}

// The desktop's counterparts of the named targets the interface offers.
bool open_named_target(const LaunchPorts& ports, const std::string& name) {
  if (name == "terminal" || name == "wt") return start(ports, "x-terminal-emulator");
  if (name == "explorer") {
    const char* home = std::getenv("HOME");
    return home && *home && open_with_default_handler(ports, home);
  }
  if (name == "calc")
    return ports.actions && ports.actions->program_installed("gnome-calculator") && start(ports, "gnome-calculator");
  if (name == "notepad") return ports.actions && ports.actions->start_text_editor();
  if (name == "vscode" || name == "vscode:") return open_with_default_handler(ports, "vscode:");
  if (name == "spotify" || name == "spotify:") return open_with_default_handler(ports, "spotify:");
  return false;
}

// A Windows Settings page ("ms-settings:bluetooth") opened in the first installed settings tool of
// this desktop that shows it; false when none is installed, and for a page no tool here shows.
bool open_settings_page(const LaunchPorts& ports, std::string_view page) {
  if (!ports.actions) return false;
  for (const SettingsTool& tool : kSettingsTools) {
    if (tool.page != page) continue;
    if (!tool.desktop.empty() &&
        std::find(ports.desktops.begin(), ports.desktops.end(), tool.desktop) == ports.desktops.end())
      continue;
    if (!ports.actions->program_installed(tool.program)) continue;
    std::vector<std::string> args;
    if (!tool.argument.empty()) args.emplace_back(tool.argument);
    return ports.actions->start_program(tool.program, args);
  }
  return false;
}

bool is_named_target(const std::string& name) {
  for (std::string_view known : {"terminal", "wt", "explorer", "calc", "notepad", "vscode", "vscode:", "spotify",
                                 "spotify:"})
    if (name == known) return true;
  return false;
}

}  // namespace

std::vector<std::string> desktop_names(const char* value) {
  std::vector<std::string> names;
  std::string_view rest = value ? value : "";
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view name = rest.substr(0, colon);
    if (!name.empty()) names.emplace_back(name);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return names;
}

LaunchPorts launch_ports(Ports& ports) {
  LaunchPorts launch;
  launch.launcher = ports.launcher.get();
  launch.actions = ports.shell_actions.get();
  launch.desktops = desktop_names(std::getenv("XDG_CURRENT_DESKTOP"));
  if (ports.audio) launch.toggle_speaker_mute = [audio = ports.audio] { return toggle_default_mute(*audio); };
  return launch;
}

bool quick_action(const LaunchPorts& ports, std::string_view action) {
  if (action == "lock") return ports.actions && ports.actions->lock_session();
  if (action == "sleep") return ports.actions && ports.actions->suspend();
  if (action == "mute") return ports.toggle_speaker_mute && ports.toggle_speaker_mute();
  if (action == "screenshot") {
    if (!ports.actions) return false;
    for (const ScreenshotTool& tool : kScreenshotTools)
      if (ports.actions->program_installed(tool.program))
        return ports.actions->start_program(tool.program, {std::string(tool.area_flag)});
    return false;
  }
  return false;
}

bool open_url(const LaunchPorts& ports, std::string_view url) {
  const std::string_view t = trim(url);
  if (t.starts_with("https://") || t.starts_with("http://")) {
    // Only a link that parses is handed over, and in its normalised form: no raw control
    // characters, no text after a NUL, no port out of range.
    auto parsed = parse_url(t);
    return parsed && open_with_default_handler(ports, parsed->href());
  }
  if (auto path = existing_path(t, Links::Follow)) return open_with_default_handler(ports, path->string());
  const std::string n = ascii_lower(t);
  if (n.empty()) return false;
  if (is_named_target(n)) return open_named_target(ports, n);
  // No opener here knows Windows Settings: its pages go to the desktop's own settings tools.
  if (n.starts_with("ms-settings:")) return open_settings_page(ports, std::string_view(n).substr(12));
  // A bare scheme ("zoommtg:") hands over to the application registered for it.
  if (n.ends_with(':')) return open_with_default_handler(ports, t);
  return false;
}

bool reveal_file(const LaunchPorts& ports, std::string_view path) {
  // Nothing to show for a path that does not exist (the parent folder alone is not the file).
  auto target = existing_path(path, Links::AsThemselves);
  if (!target) return false;
  if (ports.actions && ports.actions->show_item_in_folder(target->string())) return true;
  // No file manager takes the request: open the folder without the selection.
  return open_with_default_handler(ports, target->parent_path().string());
}

CommandResult cmd_quick_action(const CommandArgs& args, CommandContext& ctx) {
  const std::string action = args.text("action");
  return Reply::boolean(quick_action(launch_ports(ctx.ports), action));
}

CommandResult cmd_open_url(const CommandArgs& args, CommandContext& ctx) {
  const std::string url = args.text("url");
  return Reply::boolean(open_url(launch_ports(ctx.ports), url));
}

CommandResult cmd_reveal_file(const CommandArgs& args, CommandContext& ctx) {
  const std::string path = args.text("path");
  return Reply::boolean(reveal_file(launch_ports(ctx.ports), path));
}

}  // namespace quorvel

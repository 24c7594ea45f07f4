#include "app/commands/launch.hpp"

#include "audio/endpoints.hpp"

#include <cstdlib>
#include <filesystem>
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

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool path_exists(std::string_view path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(std::string(path)), ec);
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

bool is_named_target(const std::string& name) {
  for (std::string_view known : {"terminal", "wt", "explorer", "calc", "notepad", "vscode", "vscode:", "spotify",
                                 "spotify:"})
    if (name == known) return true;
  return false;
}

}  // namespace

LaunchPorts launch_ports(Ports& ports) {
  LaunchPorts launch;
  launch.launcher = ports.launcher.get();
  launch.actions = ports.shell_actions.get();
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
  if (t.starts_with("https://") || t.starts_with("http://")) return open_with_default_handler(ports, t);
  if (!t.empty() && path_exists(t)) return open_with_default_handler(ports, t);
  const std::string n = ascii_lower(t);
  if (n.empty()) return false;
  if (is_named_target(n)) return open_named_target(ports, n);
  // A bare scheme ("ms-settings:", "zoommtg:") hands over to the application registered for it.
  if (n.ends_with(':') || (n.size() >= 12 && n.starts_with("ms-settings:"))) return open_with_default_handler(ports, t);
  return false;
}

bool reveal_file(const LaunchPorts& ports, std::string_view path) {
  if (ports.actions && ports.actions->show_item_in_folder(path)) return true;
  // No file manager takes the request: open the folder without the selection.
  std::filesystem::path folder = std::filesystem::path(std::string(path)).parent_path();
  if (folder.empty()) folder = ".";
  return open_with_default_handler(ports, folder.string());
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

#pragma once
// Starting things outside the notch: quick actions (lock, sleep, mute, screenshot), links, named
// programs and files, and showing a file in the file manager. Each answers whether the action
// began; nothing is refused once the argument decodes.
#include <functional>
#include <string_view>

#include "app/command.hpp"
#include "platform/launcher.hpp"
#include "platform/shell_actions.hpp"

namespace quorvel {

struct LaunchPorts {
  Launcher* launcher = nullptr;             // null: nothing can be opened
  ShellActions* actions = nullptr;          // null: no session or program actions
  std::function<bool()> toggle_speaker_mute;  // the mute state after the toggle; empty: no audio device
};

LaunchPorts launch_ports(Ports& ports);

// Screen-area capture tools, tried in this order; the first installed one is started.
struct ScreenshotTool {
  std::string_view program;
  std::string_view area_flag;
};
inline constexpr ScreenshotTool kScreenshotTools[] = {
    {"gnome-screenshot", "--area"}, {"spectacle", "--region"}, {"xfce4-screenshooter", "--region"},
    {"flameshot", "gui"},           {"scrot", "--select"}};

bool quick_action(const LaunchPorts& ports, std::string_view action);
bool open_url(const LaunchPorts& ports, std::string_view url);
bool reveal_file(const LaunchPorts& ports, std::string_view path);

CommandResult cmd_quick_action(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_open_url(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_reveal_file(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel

#pragma once
// Starting things outside the notch: quick actions (lock, sleep, mute, screenshot), links, named
// programs and files, and showing a file in the file manager. Each answers whether the action
// began; nothing is refused once the argument decodes.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command.hpp"
#include "platform/launcher.hpp"
#include "platform/shell_actions.hpp"

namespace quorvel {

struct LaunchPorts {
  Launcher* launcher = nullptr;             // null: nothing can be opened
  ShellActions* actions = nullptr;          // null: no session or program actions
  std::function<bool()> toggle_speaker_mute;  // the mute state after the toggle; empty: no audio device
  std::vector<std::string> desktops;          // the session's desktop names (XDG_CURRENT_DESKTOP)
};

// The names in an XDG_CURRENT_DESKTOP value ("ubuntu:GNOME"); none for null or empty.
std::vector<std::string> desktop_names(const char* value);

LaunchPorts launch_ports(Ports& ports);

// Screen-area capture tools, tried in this order; the first installed one is started.
struct ScreenshotTool {
  std::string_view program;
  std::string_view area_flag;
};
inline constexpr ScreenshotTool kScreenshotTools[] = {
    {"gnome-screenshot", "--area"}, {"spectacle", "--region"}, {"xfce4-screenshooter", "--region"},
    {"flameshot", "gui"},           {"scrot", "--select"}};

// The desktop's settings tools that stand in for the "ms-settings:" pages the interface opens, in
// order of preference. A tool tied to a desktop refuses to run in another session (GNOME's
// control center exits at once outside GNOME), so it is tried only in its own.
struct SettingsTool {
  std::string_view page;      // the text after "ms-settings:", lower case; "" is the settings home
  std::string_view desktop;   // the XDG_CURRENT_DESKTOP name it belongs to; "" for any desktop
  std::string_view program;
  std::string_view argument;  // "" for none
};
inline constexpr SettingsTool kSettingsTools[] = {
    {"bluetooth", "GNOME", "gnome-control-center", "bluetooth"},
    {"bluetooth", "Unity", "gnome-control-center", "bluetooth"},
    {"bluetooth", "KDE", "systemsettings", "kcm_bluetooth"},
    {"bluetooth", "", "blueman-manager", ""},
    {"", "GNOME", "gnome-control-center", ""},
    {"", "Unity", "gnome-control-center", ""},
    {"", "KDE", "systemsettings", ""},
    {"", "XFCE", "xfce4-settings-manager", ""},
    {"", "MATE", "mate-control-center", ""},
    {"", "X-Cinnamon", "cinnamon-settings", ""},
    {"", "LXQt", "lxqt-config", ""},
};

bool quick_action(const LaunchPorts& ports, std::string_view action);
bool open_url(const LaunchPorts& ports, std::string_view url);
bool reveal_file(const LaunchPorts& ports, std::string_view path);

CommandResult cmd_quick_action(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_open_url(const CommandArgs& args, CommandContext& ctx);
CommandResult cmd_reveal_file(const CommandArgs& args, CommandContext& ctx);

}  // namespace quorvel

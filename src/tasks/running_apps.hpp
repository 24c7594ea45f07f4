#pragma once
// The applications the user has open (processes with a titled top-level window), heaviest first,
// and ending one of them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "platform/tasks.hpp"

namespace quorvel {

struct RunningApp {
  std::uint32_t pid = 0;
  std::string name;   // executable file name; empty when the process was not seen
  std::string title;  // its first titled window, trimmed
  std::uint32_t memory_mb = 0;
};

Json to_json(const RunningApp& app);
Json to_json(const std::vector<RunningApp>& apps);

// Processes that belong to the system, the security software or this program: never listed,
// never ended. Compared with the lower-cased process name.
inline constexpr std::array<std::string_view, 15> PROTECTED_PROCESS_NAMES = {
    "system",       "registry",        "smss.exe",      "csrss.exe",  "wininit.exe",
    "services.exe", "lsass.exe",       "winlogon.exe",  "dwm.exe",    "fontdrvhost.exe",
    "sihost.exe",   "taskhostw.exe",   "quorvel",       "msmpeng.exe", "securityhealthservice.exe"};

// The Linux desktop session's own processes: session managers, desktop shells and panels, window
// managers and compositors, the X servers, the message bus and the user's service manager, the
// notification servers and the sound servers. Ending one of them takes the desktop down with it.
inline constexpr std::array<std::string_view, 61> LINUX_PROTECTED_PROCESS_NAMES = {
    // session managers
    "gnome-session-binary", "gnome-session", "ksmserver", "startplasma-x11", "startplasma-wayland",
    "xfce4-session", "lxsession", "lxqt-session", "mate-session", "cinnamon-session",
    "cinnamon-session-binary",
    // desktop shells, desktops and panels
    "gnome-shell", "plasmashell", "cinnamon", "budgie-panel", "xfdesktop", "xfce4-panel", "mate-panel",
    "lxpanel", "lxqt-panel", "tint2",
    // window managers and compositors
    "kwin_x11", "kwin_wayland", "mutter", "xfwm4", "openbox", "i3", "metacity", "marco", "muffin", "fluxbox",
    "awesome", "bspwm", "icewm", "sway", "picom", "compton", "xcompmgr",
    // X servers (Xtigervnc is Debian's Xvnc; "x" is the X wrapper)
    "x", "xorg", "xwayland", "xvfb", "xvnc", "xtigervnc", "xephyr",
    // message bus and the user's service manager
    "dbus-daemon", "dbus-broker", "dbus-broker-launch", "systemd",
    // notification servers
    "xfce4-notifyd", "dunst", "notification-daemon", "mate-notification-daemon", "lxqt-notificationd",
    "notify-osd", "mako",
    // sound servers
    "pipewire", "pipewire-pulse", "wireplumber", "pulseaudio", "jackd"};

// True when the name, its ASCII capitals lowered, is one of the Windows or the Linux names above.
bool is_protected_process(std::string_view name);

struct TitledWindow {
  std::uint32_t pid = 0;
  std::string title;
};

// The first titled window of each process, in the desktop's order; blank titles are skipped.
std::vector<TitledWindow> collect_titled_windows(const std::vector<TopLevelWindow>& windows);

// Unicode white space removed from both ends of UTF-8 text.
std::string trim_white_space(std::string_view text);

inline constexpr std::size_t kMaxRunningApps = 40;

std::vector<RunningApp> running_apps(TaskList& tasks);
// False for pids 0 and 4, the program itself, a protected name and the server of the program's
// display; else whether the process was asked to end.
bool end_app(TaskList& tasks, std::uint32_t pid);

}  // namespace quorvel

/*
 * Names and categorises the application in front from an executable path, an optional
 * self-description or, when there is no process, a window class. Both entry points check for a
 * locked session first, then go through sample_of_window, which chooses between the window class,
 * this program's fixed name and the process path; classify_foreground_process then derives the exe
 * name, display name and category. observe_desktop also updates the caller's ForegroundMemory on
 * each tick. It records the last window in front that is not the notch and, while the notch is in
 * front, checks whether that window still exists.
 */
#include "usage/usage_sampler.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

// Matched against the normalized id before anything else, so an entry here wins over the process's
// own description; display_name_of scans it linearly.
constexpr std::array<std::pair<std::string_view, std::string_view>, 26> kAppDisplayNames{{
    {"chrome", "Google Chrome"},        {"msedge", "Microsoft Edge"},
    {"firefox", "Firefox"},             {"brave", "Brave"},
    {"opera", "Opera"},                 {"code", "Visual Studio Code"},
    {"cursor", "Cursor"},               {"devenv", "Visual Studio"},
    {"windowsterminal", "Windows Terminal"}, {"wt", "Windows Terminal"},
    {"cmd", "Command Prompt"},          {"powershell", "PowerShell"},
    {"pwsh", "PowerShell"},             {"explorer", "File Explorer"},
    {"spotify", "Spotify"},             {"winword", "Microsoft Word"},
    {"excel", "Microsoft Excel"},       {"powerpnt", "PowerPoint"},
    {"onenote", "OneNote"},             {"outlook", "Outlook"},
    {"slack", "Slack"},                 {"discord", "Discord"},
    {"teams", "Microsoft Teams"},       {"notepad", "Notepad"},
    {"systemsettings", "Settings"},     {"applicationframehost", "Windows App"},
}};

// Descriptions that say nothing: compared after trimming and lower-casing, so " Program " falls
// back to the exe name.
constexpr std::array<std::string_view, 5> kGenericDescriptions{"app", "n/a", "program", "application",
                                                               "windows application"};

// The order of these lists matters: category_of returns the first list that holds the id, so an id
// in two lists gets the earlier category.
struct CategoryList {
  std::string_view category;
  std::vector<std::string_view> ids;
};

// Built once, on first use. Rows before kMediaRow win over the Steam-path rule; rows after it are
// reached only when neither the media row nor a Steam path matched.
const std::array<CategoryList, 7>& category_lists() {
  static const std::array<CategoryList, 7> lists{{
      {"Development", {"code", "cursor", "devenv", "idea", "pycharm", "rider", "webstorm", "goland", "rustrover",
                       "windowsterminal", "wt", "cmd", "powershell", "pwsh", "docker", "git"}},
      {"Browser", {"chrome", "msedge", "firefox", "brave", "opera", "vivaldi", "arc"}},
      {"Communication",
       {"slack", "discord", "teams", "zoom", "outlook", "thunderbird", "telegram", "whatsapp", "signal", "skype"}},
      {"Entertainment", {"spotify", "vlc", "steam", "epicgameslauncher", "netflix"}},
      {"Design", {"figma", "photoshop", "illustrator", "blender", "xd", "clipstudio"}},
      {"Productivity", {"winword", "excel", "powerpnt", "notion", "onenote", "obsidian", "winproj"}},
      {"System", {"explorer", "searchhost", "startmenuexperiencehost", "shellexperiencehost", "systemsettings", "dwm",
                  "sihost"}},
  }};
  return lists;
}
// Index of the "Entertainment" row, which category_of handles apart because a Steam install path
// turns it into "Gaming".
constexpr size_t kMediaRow = 3;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Only A to Z change; any other byte, including non-ASCII, is copied unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool listed(const CategoryList& list, std::string_view id) {
  return std::find(list.ids.begin(), list.ids.end(), id) != list.ids.end();
}

// Examples: "code" under a steamapps folder is still "Development", because the first rows are
// checked first; "spotify" elsewhere is "Entertainment"; any unlisted id, or "figma", under
// steamapps is "Gaming", because the Steam check comes before the Design row.
std::string category_of(std::string_view id, std::string_view path) {
  // Lower-cased so "SteamApps" matches as well.
  const bool from_steam = ascii_lower(path).find("steamapps") != std::string::npos;
  const auto& lists = category_lists();
  for (size_t row = 0; row < kMediaRow; ++row)
    if (listed(lists[row], id)) return std::string(lists[row].category);
  if (listed(lists[kMediaRow], id) || from_steam) return from_steam ? "Gaming" : "Entertainment";
  for (size_t row = kMediaRow + 1; row < lists.size(); ++row)
    if (listed(lists[row], id)) return std::string(lists[row].category);
  return "Other";
}

// Precedence: the fixed table by id, then a non-empty, non-generic trimmed description, then the
// exe name without its extension, then "Unknown".
std::string display_name_of(std::string_view id, std::string_view exe_name, const std::optional<std::string>& description) {
  for (const auto& [key, name] : kAppDisplayNames)
    if (key == id) return std::string(name);
  if (description) {
    const std::string_view text = trim(*description);
    const std::string lower = ascii_lower(text);
    if (!text.empty() && std::find(kGenericDescriptions.begin(), kGenericDescriptions.end(), lower) == kGenericDescriptions.end())
      return std::string(text);
  }
  // The suffix loops repeat, so "a.exe.exe" gives "a"; a mixed-case ".Exe" is kept.
  std::string_view name = trim(exe_name);
  while (name.ends_with(".exe")) name.remove_suffix(4);
  while (name.ends_with(".EXE")) name.remove_suffix(4);
  return name.empty() ? "Unknown" : std::string(name);
}

}  // namespace

// The exe name is the text after the last slash or backslash. An empty path or a trailing
// separator gives "pid-<pid>", for example "pid-0".
ForegroundSample classify_foreground_process(std::uint32_t pid, std::string_view path,
                                             const std::optional<std::string>& description) {
  std::string exe_name;
  const size_t slash = path.find_last_of("/\\");
  exe_name = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (exe_name.empty()) exe_name = "pid-" + std::to_string(pid);

  // Cursor ships under its own folder with a generic executable name.
  std::string folded = ascii_lower(path);
  // Forward slashes become backslashes so a Unix-style "/opt/Cursor/..." matches "\cursor\" too;
  // every such process is recorded under the one name Cursor.exe.
  std::replace(folded.begin(), folded.end(), '/', '\\');
  if (normalize_app_id(exe_name).find("cursor") != std::string::npos || folded.find("\\cursor\\") != std::string::npos)
    exe_name = "Cursor.exe";

  const std::string id = normalize_app_id(exe_name);
  // Without a path the description is not used, so the name comes from the table or the exe name.
  const std::optional<std::string> usable_description = path.empty() ? std::nullopt : description;
  ForegroundSample sample;
  sample.display_name = display_name_of(id, exe_name, usable_description);
  // The full path is passed, not just the id, because the Steam rule reads it.
  sample.category = category_of(id, path);
  sample.exe_name = std::move(exe_name);
  return sample;
}

namespace {

std::optional<ForegroundSample> sample_of_window(const ForegroundWindow& window, Processes& processes) {
  if (window.pid == 0) {
    // Without a process the window class is the application's name; a path separator in it is
    // not taken for a folder.
    std::string name = window.window_class;
    // Without these replacements a class like "a/b" would be cut to "b" when taken as a path; it
    // is kept whole as "a_b".
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\\', '_');
    // A blank class gives no sample, which observe_desktop reports as an unknown window in front.
    if (trim(name).empty()) return std::nullopt;
    return classify_foreground_process(0, name, std::nullopt);
  }
  // This program's own window gets the fixed name "quorvel" without asking the process port.
  if (window.pid == processes.self_pid()) return classify_foreground_process(window.pid, "quorvel", std::nullopt);
  // An unreadable path becomes empty, which yields a "pid-<pid>" name and skips the description
  // lookup.
  const std::string path = processes.executable_path(window.pid).value_or(std::string());
  std::optional<std::string> description;
  if (!path.empty()) description = processes.app_display_name(path);
  return classify_foreground_process(window.pid, path, description);
}

// The lock screen has no window of its own here; it stands in as the lock-screen process.
ForegroundSample lock_screen_sample() { return classify_foreground_process(0, "LockApp.exe", std::nullopt); }

}  // namespace

std::optional<ForegroundSample> take_foreground_sample(Desktop& desktop, Processes& processes) {
  // The lock check comes first, so a locked session reports the lock screen even while a window is
  // still in front.
  if (desktop.session_locked()) return lock_screen_sample();
  const auto window = desktop.foreground_window();
  if (!window) return std::nullopt;
  return sample_of_window(*window, processes);
}

TrackerObservation observe_desktop(Desktop& desktop, Processes& processes, ForegroundMemory& memory) {
  TrackerObservation seen;
  const std::uint64_t idle = desktop.idle_seconds();
  // Idle counts above INT64_MAX saturate instead of turning negative.
  seen.idle_secs = idle > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(idle);
  if (desktop.session_locked()) {
    seen.sample = lock_screen_sample();
  } else if (const auto window = desktop.foreground_window()) {
    seen.sample = sample_of_window(*window, processes);
    // Set only when a window is in front but yields no sample; with no window at all the flag
    // stays false.
    seen.unknown_window_in_front = !seen.sample;
    // A window with pid 0 is never taken for the notch, even if self_pid returned 0.
    const bool notch = window->pid != 0 && window->pid == processes.self_pid();
    if (!notch) {
      // Every non-notch window is remembered, including unknown ones.
      memory.app_window = window->id;
    } else if (memory.app_window != 0 && !desktop.window_state(memory.app_window)) {
      // Nothing else tells: the notch stays the active window while the one behind it goes.
      seen.app_window_left = true;
      memory.app_window = 0;
    }
  }
  return seen;
}

}  // namespace quorvel

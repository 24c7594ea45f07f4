/*
 * Lists the processes that own a titled top-level window, with their name and working-set size,
 * and guards ending one of them. running_apps takes TaskList snapshots and keeps the first trimmed
 * title per pid. It drops pid 0, its own process and protected names, then sorts by memory and
 * title and cuts the list to kMaxRunningApps. end_app repeats the protection checks before asking
 * TaskList to terminate.
 */
#include "tasks/running_apps.hpp"

#include <algorithm>
#include <map>

namespace quorvel {
namespace {

// Length of the white-space character at the start of `text`, or 0. Covers the Unicode
// White_Space property: ASCII blanks, NEL, NBSP, OGHAM SPACE MARK, the U+2000 block, line and
// paragraph separators, narrow and medium spaces and the ideographic space.
std::size_t leading_space(std::string_view text) {
  if (text.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = b(0);
  // Space and the tab-to-carriage-return range take one byte. NEL and NBSP are two-byte sequences
  // after 0xC2, and the rest are three-byte sequences.
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && text.size() >= 2 && (b(1) == 0x85 || b(1) == 0xa0)) return 2;
  if (text.size() < 3) return 0;
  // Decodes three UTF-8 bytes: for E3 80 80 it gives (3 << 12) | 0 | 0 = 0x3000. The value is used
  // only if the check below confirms a three-byte lead byte and two continuation bytes.
  const unsigned cp = ((c & 0x0fu) << 12) | ((b(1) & 0x3fu) << 6) | (b(2) & 0x3fu);
  if ((c & 0xf0) != 0xe0 || (b(1) & 0xc0) != 0x80 || (b(2) & 0xc0) != 0x80) return 0;
  if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f ||
      cp == 0x205f || cp == 0x3000)
    return 3;
  return 0;
}

// Length of the white-space character that ends `text`, or 0.
std::size_t trailing_space(std::string_view text) {
  // Tries 1-, 2- and 3-byte suffixes, accepting one only when leading_space consumes the whole
  // suffix as one character.
  for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len)
    if (leading_space(text.substr(text.size() - len)) == len) return len;
  return 0;
}

}  // namespace

Json to_json(const RunningApp& app) {
  Json j = Json::object();
  j["pid"] = app.pid;
  j["name"] = app.name;
  j["title"] = app.title;
  j["memoryMb"] = app.memory_mb;
  return j;
}

Json to_json(const std::vector<RunningApp>& apps) {
  Json list = Json::array();
  for (const RunningApp& app : apps) list.push_back(to_json(app));
  return list;
}

bool is_protected_process(std::string_view name) {
  // Only ASCII capitals are lowered; other bytes are compared as they are.
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto listed = [&](const auto& names) { return std::find(names.begin(), names.end(), lower) != names.end(); };
  return listed(PROTECTED_PROCESS_NAMES) || listed(LINUX_PROTECTED_PROCESS_NAMES);
}

std::string trim_white_space(std::string_view text) {
  // Strips one space character at a time from each end, so an all-space title ends empty and is
  // skipped by the caller.
  for (std::size_t n; (n = leading_space(text)) > 0;) text.remove_prefix(n);
  for (std::size_t n; (n = trailing_space(text)) > 0;) text.remove_suffix(n);
  return std::string(text);
}

std::vector<TitledWindow> collect_titled_windows(const std::vector<TopLevelWindow>& windows) {
  std::vector<TitledWindow> list;
  for (const TopLevelWindow& window : windows) {
    std::string title = trim_white_space(window.title);
    if (title.empty()) continue;
    const bool seen = std::any_of(list.begin(), list.end(), [&](const TitledWindow& w) { return w.pid == window.pid; });
    if (!seen) list.push_back({window.pid, std::move(title)});
  }
  return list;
}

std::vector<RunningApp> running_apps(TaskList& tasks) {
  const std::map<std::uint32_t, std::string> names = tasks.snapshot_process_names();
  const std::vector<TitledWindow> windows = collect_titled_windows(tasks.top_level_windows());
  const std::uint32_t own = tasks.self_pid();
  std::vector<RunningApp> apps;
  for (const TitledWindow& window : windows) {
    if (window.pid == 0 || window.pid == own) continue;
    const auto it = names.find(window.pid);
    // A pid missing from the name snapshot gets an empty name, which matches no protected name, so
    // it is still listed.
    const std::string name = it == names.end() ? std::string() : it->second;
    if (is_protected_process(name)) continue;
    const std::uint64_t bytes = tasks.working_set_bytes(window.pid).value_or(0);
    // Shifting by 20 divides by 1 MiB, rounding down: 1,572,864 bytes gives 1.
    const std::uint64_t mb = bytes >> 20;
    apps.push_back({window.pid, name, window.title, static_cast<std::uint32_t>(std::min<std::uint64_t>(mb, UINT32_MAX))});
  }
  // stable_sort keeps the window order among apps with equal memory and title.
  std::stable_sort(apps.begin(), apps.end(), [](const RunningApp& a, const RunningApp& b) {
    if (a.memory_mb != b.memory_mb) return a.memory_mb > b.memory_mb;
    return a.title < b.title;  // std::string compares bytes as unsigned char
  });
  // Truncating after sorting keeps the heaviest apps.
  if (apps.size() > kMaxRunningApps) apps.resize(kMaxRunningApps);
  return apps;
}

bool end_app(TaskList& tasks, std::uint32_t pid) {
  if (pid == 0 || pid == 4 || pid == tasks.self_pid()) return false;
  const auto names = tasks.snapshot_process_names();
  // The snapshot is fresh, so a pid that has already vanished has no name and passes on to the
  // later checks.
  if (const auto it = names.find(pid); it != names.end() && is_protected_process(it->second)) return false;
  // Known by what it is rather than by its name: ending it would take every window with it.
  if (tasks.display_server_pid() == pid) return false;
  return tasks.terminate(pid);
}

}  // namespace quorvel

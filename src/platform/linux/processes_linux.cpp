/*
 * Answers process questions from /proc and from the installed desktop entries. The executable path
 * comes from the /proc/<pid>/exe link. Display names come from an index, built through GIO, of
 * executables that exactly one desktop entry's Name claims. The index is built under a mutex on
 * the first lookup and rebuilt when older than kIndexLifetime.
 */
#include "platform/linux/processes_linux.hpp"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>

namespace quorvel {
namespace {

// After this age the next lookup rebuilds the index, so applications installed since the last
// build can be found.
constexpr auto kIndexLifetime = std::chrono::minutes(10);

// Resolves symlinks and relative parts so that index keys match resolved executable paths exactly.
// A null path gives nullopt.
std::optional<std::string> canonical_path(const char* path) {
  char resolved[PATH_MAX];
  if (!path || !::realpath(path, resolved)) return std::nullopt;
  return std::string(resolved);
}

// Executable path -> the Name of the one desktop entry that starts it. An executable that several
// entries start (an interpreter, env, a sandbox launcher) names none of them.
std::map<std::string, std::string> build_desktop_index() {
  std::map<std::string, std::string> names;
  std::map<std::string, bool> ambiguous;
  GList* all = g_app_info_get_all();
  for (GList* it = all; it; it = it->next) {
    GAppInfo* info = G_APP_INFO(it->data);
    if (!G_IS_DESKTOP_APP_INFO(info)) continue;
    const char* executable = g_app_info_get_executable(info);
    const char* name = g_app_info_get_name(info);
    if (!executable || !*executable || !name || !*name) continue;
    // The entry's executable may be a bare name, which is looked up in PATH. Not found gives null,
    // which canonical_path turns into a skipped entry.
    gchar* found = g_find_program_in_path(executable);
    const auto path = canonical_path(found);
    g_free(found);
    if (!path) continue;
    auto [entry, inserted] = names.emplace(*path, name);
    // A path repeated under the same Name stays. Two Names for one path, such as "A" and "B" both
    // running /usr/bin/python3, mark it ambiguous, and it is erased after the loop.
    if (!inserted && entry->second != name) ambiguous[*path] = true;
  }
  g_list_free_full(all, g_object_unref);
  for (const auto& [path, _] : ambiguous) names.erase(path);
  return names;
}

class LinuxProcesses final : public Processes {
 public:
  std::optional<std::string> executable_path(std::uint32_t pid) override {
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char target[PATH_MAX];
    // readlink writes no terminator. A target longer than the buffer comes back cut short.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return std::nullopt;
    std::string path(target, static_cast<size_t>(n));
    // An executable replaced on disk while it runs (an upgrade) keeps its name.
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path;
  }

  std::optional<std::string> app_display_name(std::string_view path) override {
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (!built_ || now - built_at_ > kIndexLifetime) {
      index_ = build_desktop_index();
      built_ = true;
      built_at_ = now;
    }
    // An exact string match, so the caller's path must be in the same resolved form as the keys.
    const auto it = index_.find(std::string(path));
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }

  std::uint32_t self_pid() override { return static_cast<std::uint32_t>(::getpid()); }

 private:
  std::mutex mutex_;
  bool built_ = false;
  std::chrono::steady_clock::time_point built_at_{};
  std::map<std::string, std::string> index_;
};

}  // namespace

std::shared_ptr<Processes> make_linux_processes() { return std::make_shared<LinuxProcesses>(); }

}  // namespace quorvel

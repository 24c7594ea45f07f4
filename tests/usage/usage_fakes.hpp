#pragma once
// Hand-driven time and desktop for the usage tests.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/desktop.hpp"
#include "platform/processes.hpp"
#include "usage/usage_store.hpp"

namespace quorvel::testing {

class FakeUsageTime final : public UsageTime {
 public:
  std::int64_t now = 1'700'000'000;  // 2023-11-14 22:13:20 UTC
  std::int64_t offset = 0;
  std::int64_t now_secs() const override { return now; }
  std::int64_t local_offset_secs() const override { return offset; }
};

// Local wall time `hh:mm:ss` of the day `key` under `offset`, as Unix seconds.
std::int64_t local_time(const std::string& key, int hh, int mm, int ss, std::int64_t offset);

// A store on a fresh file in `dir`, installed in a slot of its own.
struct TestStore {
  TestStore(const std::filesystem::path& dir, FakeUsageTime& time);
  UsageStore& store();  // direct access for setting up (no lock needed in a single-threaded test)
  std::filesystem::path path;
  UsageStoreSlot slot;
};

// Runs `sql` on the file at `path` through a separate connection (fixtures and checks).
void exec_sql(const std::filesystem::path& path, const std::string& sql);
// The rows of `sql`, each row's columns joined with '|', rows joined with '\n'.
std::string query_text(const std::filesystem::path& path, const std::string& sql);

class FakeDesktop final : public Desktop {
 public:
  std::optional<ForegroundWindow> front;
  std::uint64_t idle = 0;
  bool locked = false;
  std::set<std::uint64_t> on_screen;  // windows that are neither closed, minimised nor on another desktop
  std::optional<ForegroundWindow> foreground_window() override { return front; }
  std::uint64_t idle_seconds() override { return idle; }
  bool session_locked() override { return locked; }
  std::optional<ActiveWindowState> window_state(std::uint64_t window) override {
    if (!on_screen.contains(window)) return std::nullopt;
    ActiveWindowState state;
    state.id = window;
    return state;
  }
};

class FakeProcesses final : public Processes {
 public:
  std::map<std::uint32_t, std::string> paths;
  std::map<std::string, std::string> names;
  std::uint32_t self = 4242;
  std::optional<std::string> executable_path(std::uint32_t pid) override {
    auto it = paths.find(pid);
    return it == paths.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::optional<std::string> app_display_name(std::string_view path) override {
    auto it = names.find(std::string(path));
    return it == names.end() ? std::nullopt : std::optional<std::string>(it->second);
  }
  std::uint32_t self_pid() override { return self; }
};

}  // namespace quorvel::testing

#pragma once
// A scripted screen and desktop for the watchers and the position commands: tests set `scene`
// and every connection reads it.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/displays.hpp"
#include "platform/processes.hpp"

namespace quorvel::testing {

struct FakeScene {
  std::vector<DisplayMonitor> monitors{{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, true}};
  std::optional<DesktopPanel> panel = DesktopPanel{{0, 1040, 1920, 1080}, ScreenEdge::Bottom, false};
  std::optional<PointerState> pointer;
  std::optional<ActiveWindowState> active;
  std::vector<ActiveWindowState> others;  // windows on the screen besides the active one
  std::string active_class = "XTerm";
  std::string active_title = "shell";
  std::uint64_t keyboard = 0;                // the window that holds the keyboard (0: none)
  std::vector<std::uint64_t> keyboard_given;  // every window the keyboard was given to, in order
  std::vector<std::uint32_t> keyboard_times;  // and the time stamp each was given with
  int pointer_reads = 0;
  // Answers wait_for_pointer_activity(timeout, window); unset, it answers true at once, as a
  // display that cannot report the pointer's activity.
  std::function<bool(std::chrono::milliseconds, std::optional<std::uint64_t>)> wait_for_pointer;
  // Runs once, at the next read of a window's title: a placement tick reads it after it has
  // decided, before it acts.
  std::function<void()> on_title_read;
  // The windows over the notch, as windows_over() answers (nullopt: the stacking cannot be read),
  // and the area it was last asked about.
  std::optional<std::vector<WindowOver>> over = std::vector<WindowOver>{};
  std::optional<ScreenRect> over_asked;
};

class FakeDisplays final : public Displays {
 public:
  explicit FakeDisplays(std::shared_ptr<FakeScene> scene) : scene_(std::move(scene)) {}
  ScreenLayout layout() override { return {scene_->monitors, scene_->panel}; }
  std::vector<DisplayMonitor> monitors() override { return scene_->monitors; }
  std::optional<ScreenRect> window_rect(std::uint64_t) override { return ScreenRect{530, 0, 1390, 680}; }
  std::optional<PointerState> pointer() override {
    ++scene_->pointer_reads;
    return scene_->pointer;
  }
  bool wait_for_pointer_activity(std::chrono::milliseconds timeout, std::optional<std::uint64_t> window) override {
    return scene_->wait_for_pointer ? scene_->wait_for_pointer(timeout, window) : true;
  }
  std::optional<std::vector<WindowOver>> windows_over(std::uint64_t, const ScreenRect& area, bool below_too) override {
    scene_->over_asked = area;
    if (!scene_->over || below_too) return scene_->over;
    std::vector<WindowOver> above;
    for (const WindowOver& w : *scene_->over)
      if (w.stacked_above) above.push_back(w);
    return above;
  }

 private:
  std::shared_ptr<FakeScene> scene_;
};

class FakeDesktop final : public Desktop {
 public:
  explicit FakeDesktop(std::shared_ptr<FakeScene> scene) : scene_(std::move(scene)) {}
  std::optional<ForegroundWindow> foreground_window() override {
    if (!scene_->active) return std::nullopt;
    return ForegroundWindow{scene_->active->pid, scene_->active_class};
  }
  std::uint64_t idle_seconds() override { return 0; }
  bool session_locked() override { return false; }
  std::optional<ActiveWindowState> active_window_state() override { return scene_->active; }
  std::optional<ActiveWindowState> window_state(std::uint64_t id) override {
    if (scene_->active && scene_->active->id == id) return scene_->active;
    for (const auto& w : scene_->others)
      if (w.id == id) return w;
    return std::nullopt;
  }
  std::string window_title(std::uint64_t) override {
    if (auto hook = std::exchange(scene_->on_title_read, nullptr)) hook();
    return scene_->active_title;
  }
  std::string window_class(std::uint64_t) override { return scene_->active_class; }
  std::uint64_t keyboard_window() override { return scene_->keyboard; }
  void give_keyboard(std::uint64_t window, std::uint32_t time) override {
    scene_->keyboard_given.push_back(window);
    scene_->keyboard_times.push_back(time);
    scene_->keyboard = window;
  }

 private:
  std::shared_ptr<FakeScene> scene_;
};

class FakeDesktopConnector final : public DesktopConnector {
 public:
  explicit FakeDesktopConnector(std::shared_ptr<FakeScene> scene) : scene_(std::move(scene)) {}
  std::unique_ptr<Desktop> connect() override { return std::make_unique<FakeDesktop>(scene_); }

 private:
  std::shared_ptr<FakeScene> scene_;
};

class FakeDisplaysConnector final : public DisplaysConnector {
 public:
  explicit FakeDisplaysConnector(std::shared_ptr<FakeScene> scene) : scene_(std::move(scene)) {}
  std::unique_ptr<Displays> connect() override { return std::make_unique<FakeDisplays>(scene_); }

 private:
  std::shared_ptr<FakeScene> scene_;
};

class FakeProcesses final : public Processes {
 public:
  std::optional<std::string> executable_path(std::uint32_t pid) override {
    if (pid == 300) return "/usr/bin/firefox-esr";
    return std::nullopt;
  }
  std::optional<std::string> app_display_name(std::string_view) override { return std::nullopt; }
  std::uint32_t self_pid() override { return 42; }
};

}  // namespace quorvel::testing

/*
 * Gives the keyboard from the notch back to the last active window: when a size report shows the
 * panel closing, when a dock drag ends with no panel showing, and before the wrapped launcher or
 * shell actions start something for the user. pressed() records the time of a press that took the
 * keyboard, and hand_back() stamps the handover with that time. Both wrappers forward every call
 * to the inner object, calling hand_back() first only for calls that open or start something.
 */
#include "app/keyboard_return.hpp"

#include <algorithm>

namespace quorvel {
namespace {

class KeyboardBackLauncher final : public Launcher {
 public:
  KeyboardBackLauncher(std::shared_ptr<Launcher> inner, std::shared_ptr<KeyboardReturn> keyboard)
      : inner_(std::move(inner)), keyboard_(std::move(keyboard)) {}

  bool open_with_shell_start(std::string_view target) override {
    keyboard_->hand_back();
    return inner_->open_with_shell_start(target);
  }

 private:
  std::shared_ptr<Launcher> inner_;
  std::shared_ptr<KeyboardReturn> keyboard_;
};

class KeyboardBackShellActions final : public ShellActions {
 public:
  KeyboardBackShellActions(std::shared_ptr<ShellActions> inner, std::shared_ptr<KeyboardReturn> keyboard)
      : inner_(std::move(inner)), keyboard_(std::move(keyboard)) {}

  // Lock, suspend and the install check open no window, so they forward without handing the
  // keyboard back.
  bool lock_session() override { return inner_->lock_session(); }
  bool suspend() override { return inner_->suspend(); }
  bool program_installed(std::string_view program) override { return inner_->program_installed(program); }
  bool start_program(std::string_view program, const std::vector<std::string>& args) override {
    keyboard_->hand_back();
    return inner_->start_program(program, args);
  }
  bool start_text_editor() override {
    keyboard_->hand_back();
    return inner_->start_text_editor();
  }
  bool show_item_in_folder(std::string_view path) override {
    keyboard_->hand_back();
    return inner_->show_item_in_folder(path);
  }

 private:
  std::shared_ptr<ShellActions> inner_;
  std::shared_ptr<KeyboardReturn> keyboard_;
};

}  // namespace

// A 480x40 pill gives min 40 < 160, so no panel; a 480x480 panel gives 480 ≥ 160.
bool shows_panel(const HitSize& size) { return std::min(size.width, size.height) >= kPanelSide; }

bool panel_closed(const HitSize& before, const HitSize& after) { return shows_panel(before) && !shows_panel(after); }

KeyboardReturn::KeyboardReturn(std::shared_ptr<DesktopConnector> desktop, std::uint64_t notch,
                               std::shared_ptr<Shared> shared)
    : connector_(std::move(desktop)), notch_(notch), shared_(std::move(shared)) {}

bool KeyboardReturn::pressed(std::uint32_t time) {
  if (!shows_panel(shared_->hit_size.get())) return false;
  // The press time is stored only when a panel shows, so a press on the pill leaves the last
  // panel's time in place.
  press_time_.store(time);
  return true;
}

void KeyboardReturn::hand_back() {
  if (!connector_ || notch_ == 0) return;
  std::lock_guard lock(mutex_);
  // A failed connect leaves desktop_ null, so the next call tries again.
  if (!desktop_) desktop_ = connector_->connect();
  if (!desktop_ || desktop_->keyboard_window() != notch_) return;
  const std::uint64_t last = shared_->last_active_window.load();
  // A zero id, the notch itself, or a window with no state all fall back to 0.
  const bool on_screen = last != 0 && last != notch_ && desktop_->window_state(last).has_value();
  desktop_->give_keyboard(on_screen ? last : 0, press_time_.load());
}

void KeyboardReturn::size_reported(const HitSize& before, const HitSize& after) {
  if (!shared_->dock_dragging.load() && panel_closed(before, after)) hand_back();
}

void KeyboardReturn::drag_ended() {
  if (!shows_panel(shared_->hit_size.get())) hand_back();
}

std::shared_ptr<Launcher> keyboard_back_first(std::shared_ptr<Launcher> inner, std::shared_ptr<KeyboardReturn> keyboard) {
  // With either pointer null, inner comes back unwrapped, and may itself be null.
  if (!inner || !keyboard) return inner;
  return std::make_shared<KeyboardBackLauncher>(std::move(inner), std::move(keyboard));
}

std::shared_ptr<ShellActions> keyboard_back_first(std::shared_ptr<ShellActions> inner,
                                                  std::shared_ptr<KeyboardReturn> keyboard) {
  if (!inner || !keyboard) return inner;
  return std::make_shared<KeyboardBackShellActions>(std::move(inner), std::move(keyboard));
}

}  // namespace quorvel

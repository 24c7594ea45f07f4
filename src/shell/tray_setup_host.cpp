/*
 * Implements the setup step's shell interface over a Shell, and keeps the Tray alive in tray_
 * until exit_now or destruction. Each menu click builds a fresh TrayMenuContext from the shell's
 * current window and event sink, then hands the item id to the tray menu handler.
 */
#include "shell/tray_setup_host.hpp"

#include <gtk/gtk.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/tray_menu.hpp"
#include "shell/tray_icon.hpp"

namespace quorvel {

namespace {

// Stands in for the page when the shell has no event channel (it never happens once it runs).
class SilentSink final : public EventSink {
 public:
  Status emit(std::string_view, const Json&) override { return fail("no page to send to"); }
};

}  // namespace

ShellSetupHost::ShellSetupHost(Shell& shell, std::shared_ptr<Shared> shared, std::filesystem::path icon_folder,
                               std::function<void()> restore_dimmed_displays)
    : shell_(shell),
      shared_(std::move(shared)),
      icon_folder_(std::move(icon_folder)),
      restore_dimmed_displays_(std::move(restore_dimmed_displays)) {}

ShellSetupHost::~ShellSetupHost() = default;

std::shared_ptr<NotchWindow> ShellSetupHost::notch_window() { return shell_.notch_window(); }

const IconPixels* ShellSetupHost::default_icon() { return &default_window_icon(); }

Status ShellSetupHost::create_tray(const TraySpec& tray) {
  auto created = Tray::create(icon_folder_, tray, [this](std::string_view id) {
    static SilentSink silent;
    std::shared_ptr<EventSink> events = shell_.events();
    TrayMenuContext context{
        *shared_,
        shell_.notch_window(),
        events ? *events : silent,
        restore_dimmed_displays_,
        [this](int code) { return shell_.request_exit(code); },
        [this] { exit_now(); },
    };
    handle_tray_menu_event(context, id);
  });
  if (!created) return fail(created.error());
  tray_ = std::move(*created);
  return {};
}

void ShellSetupHost::exit_now() {
  // The tray goes first so its icon leaves the panel, because _Exit runs no destructors; for the
  // same reason, buffered output is flushed by hand.
  tray_.reset();
  if (auto window = shell_.notch_window()) (void)window->hide();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace quorvel

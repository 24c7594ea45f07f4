#include "app/tray_menu.hpp"

namespace quorvel {

namespace {

void show_on_top(NotchWindow& window) {
  (void)window.show();
  window.reassert_topmost();
}

}  // namespace

void handle_tray_menu_event(const TrayMenuContext& context, std::string_view id) {
  if (id == "toggle") {
    if (!context.window) return;
    // What the user sees: a notch whose first show waits for the page is not there yet, and a
    // toggle then asks for it, as it would for a hidden one.
    const bool visible = context.window->is_on_screen();
    context.shared.user_hidden.store(visible);
    if (visible)
      (void)context.window->hide();
    else
      show_on_top(*context.window);
  } else if (id == "settings") {
    if (!context.window) return;
    context.shared.user_hidden.store(false);
    show_on_top(*context.window);
    (void)context.events.emit("open-settings", true);
  } else if (id == "quit") {
    if (context.restore_dimmed_displays) context.restore_dimmed_displays();
    if (!context.request_exit || !context.request_exit(0)) context.exit_now();
  }
}

void on_second_instance(Shared& shared, NotchWindow* window) {
  if (!window) return;
  shared.user_hidden.store(false);
  show_on_top(*window);
}

}  // namespace quorvel

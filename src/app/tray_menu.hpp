#pragma once
// The tray menu's handler and the hand-over from a second launch. Both run on the main thread,
// after the setup step, one event at a time.
#include <functional>
#include <memory>
#include <string_view>

#include "app/shared.hpp"
#include "platform/events.hpp"
#include "platform/window.hpp"

namespace quorvel {

// What a tray event acts on, looked up when the event arrives.
struct TrayMenuContext {
  Shared& shared;
  std::shared_ptr<NotchWindow> window;  // null: there is no notch window (any more)
  EventSink& events;
  // Puts back every display this run dimmed; runs before the program ends.
  std::function<void()> restore_dimmed_displays;
  // Asks the event loop to end with `code`; false when the request could not be delivered.
  std::function<bool(int code)> request_exit;
  // Cleans up the shell and ends the process with status 0; does not return.
  std::function<void()> exit_now;
};

// "toggle" hides or shows the notch, "settings" shows it and opens the settings page, "quit" ends
// the program; any other id does nothing.
void handle_tray_menu_event(const TrayMenuContext& context, std::string_view id);

// A later launch of the program: the notch comes back, whatever the user hid.
void on_second_instance(Shared& shared, NotchWindow* window);

}  // namespace quorvel

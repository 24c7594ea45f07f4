#pragma once
// The setup step: runs once on the main thread when the event loop starts, before anything else is
// served. It prepares the notch window, places and shows it, builds the tray, and then starts what
// the rest of the program runs on.
#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/ports.hpp"
#include "app/shared.hpp"
#include "common/result.hpp"
#include "platform/window.hpp"

namespace quorvel {

inline constexpr int kNotchWindowWidth = 860;   // logical pixels
inline constexpr int kNotchWindowHeight = 680;

struct TrayItem {
  std::string_view id;
  std::string_view text;
};

// The tray menu, in this order; no separators, no submenus.
inline constexpr std::array<TrayItem, 3> kTrayMenu{{
    {"toggle", "Show / hide notch"},
    {"settings", "Settings"},
    {"quit", "Quit Quorvel"},
}};
inline constexpr std::string_view kTrayTooltip = "Quorvel";

// An image as straight RGBA bytes, rows top to bottom.
struct IconPixels {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

struct TraySpec {
  std::span<const TrayItem> items;
  IconPixels icon;
  std::string_view tooltip;
};

// A monitor's area in physical pixels and its scale factor.
// What the setup step needs of the desktop shell besides the ports. Main thread only.
class SetupShell {
 public:
  virtual ~SetupShell() = default;
  // The window "notch"; null when there is none.
  virtual std::shared_ptr<NotchWindow> notch_window() = 0;
  // The application's default window icon; null when it has none.
  virtual const IconPixels* default_icon() = 0;
  // Builds the tray icon whose menu events go to the tray menu handler; the error is the reason.
  virtual Status create_tray(const TraySpec& tray) = 0;
};

// Why start-up stopped in the setup step.
struct SetupFailure {
  enum class Kind {
    Stop,   // the message stands alone ("notch window", "bundled icon")
    Error,  // reported as "Failed to setup app: <message>"
  } kind;
  std::string message;
};

using SetupResult = std::expected<void, SetupFailure>;

// The line written to the standard error before the process exits with status 101.
std::string startup_failure_text(const SetupFailure& failure);

SetupResult setup_app(SetupShell& shell, Ports& ports, MediaChannel::Receiver media_receiver,
                      std::shared_ptr<Shared> shared);

// The stores the program keeps open from start-up on (the usage database); a store that cannot
// be used yet is retried in the background. The error is the sentence start-up stops with. The
// setup step and the developer harness both call it.
Status open_app_stores();

// The setup step's background threads, each started once and never joined; the first that cannot
// start gives its sentence. Without a window (the developer harness) the dock watcher, which only
// moves the window, is left out.
enum class WindowPresence { Shown, None };
Status start_background_threads(Ports& ports, MediaChannel::Receiver media_receiver, std::shared_ptr<Shared> shared,
                                WindowPresence window);

}  // namespace quorvel

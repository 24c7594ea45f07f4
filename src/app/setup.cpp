#include "app/setup.hpp"

#include "app/commands/position.hpp"
#include "app/commands/shelf.hpp"
#include "app/placement.hpp"
#include "app/watchers.hpp"
#include "brightness/gamma.hpp"
#include "calendar/refresh.hpp"
#include "thermal/thermal.hpp"
#include "tokens/collect.hpp"
#include "common/files.hpp"
#include "media/watcher.hpp"
#include "usage/usage_startup.hpp"

#include <cmath>

namespace quorvel {

namespace {

SetupFailure stop(std::string message) { return {SetupFailure::Kind::Stop, std::move(message)}; }

std::int32_t to_physical(int logical, double scale) {
  return static_cast<std::int32_t>(std::lround(logical * scale));
}

// The first placement: one tick of the placement engine, which may already move, show and raise
// the window and tell the page.
void place_first(Ports& ports, std::shared_ptr<NotchWindow> window, Shared& shared) {
  std::unique_ptr<PlacementWindow> direct = direct_placement_window(std::move(window));
  PlacementTick tick{ports, shared, direct.get(), this_thread_probes(ports)};
  shared.placement.set(run_placement_tick(tick));
}

}  // namespace

Status open_app_stores() { return open_usage_store_at_startup(data_dir() / "usage.db"); }

Status start_background_threads(Ports& ports, MediaChannel::Receiver media_receiver, std::shared_ptr<Shared> shared,
                                WindowPresence window) {
  // First the sound watch, so that the mute readings are in before the page first asks. Then, in
  // this order: usage tracker, token usage, temperature sampler, display restorer, calendar
  // refresher, media watcher with `media_receiver`, dock watcher, hover watcher, keep-above watcher.
  if (ports.audio) ports.audio->start_watching();
  if (Status tracker = start_usage_tracker(ports.desktop, ports.processes); !tracker) return tracker;
  start_token_usage_thread();
  if (ports.thermal)
    if (Status sampler = start_cpu_temperature_sampler(ports.thermal, *ports.clock); !sampler) return sampler;
  if (Status restorer = start_display_restorer(ports.gamma); !restorer) return restorer;
  if (Status calendar = start_calendar_refresh_thread(ports.events); !calendar) return calendar;
  if (Status media = start_media_session_watcher({ports.media_sessions, ports.audio_peaks, ports.events, ports.clock},
                                                 std::move(media_receiver), shared);
      !media)
    return media;
  // The dock watcher moves the window: without one there is nothing for it to do.
  if (window == WindowPresence::Shown)
    if (Status dock = start_dock_position_watcher(ports, shared); !dock) return dock;
  if (Status hover = start_notch_hover_watcher(ports, shared); !hover) return hover;
  // Keeping the notch above other windows: nothing to keep without a window.
  if (window == WindowPresence::Shown) return start_keep_above_watcher(ports, shared);
  return {};
}

std::string startup_failure_text(const SetupFailure& failure) {
  if (failure.kind == SetupFailure::Kind::Stop) return failure.message;
  return "Failed to setup app: " + failure.message;
}

SetupResult setup_app(SetupShell& shell, Ports& ports,
                      MediaChannel::Receiver media_receiver, std::shared_ptr<Shared> shared) {
  // Window: sized, click-through until the hover watcher says otherwise, on top.
  std::shared_ptr<NotchWindow> window = shell.notch_window();
  if (!window) return std::unexpected(stop("notch window"));
  const double scale = window->scale_factor();
  const PixelRect frame = window->frame();
  (void)window->set_frame(
      {frame.x, frame.y, to_physical(kNotchWindowWidth, scale), to_physical(kNotchWindowHeight, scale)});
  (void)window->set_click_through(true);
  // No-activate, tool-window and topmost are the window's dock type, skip-taskbar and no-input
  // hints, which the shell gives the window when it creates it.
  window->reassert_topmost();

  register_notch_drag_drop(ports, *shared, window);
  register_press_drag(ports, shared);

  // The webview's camera grant is made by the shell when it creates the webview.

  place_first(ports, window, *shared);

  (void)window->show();
  (void)window->set_always_on_top(true);
  window->reassert_topmost();

  // Tray.
  const IconPixels* icon = shell.default_icon();
  if (!icon) return std::unexpected(stop("bundled icon"));
  if (Status tray = shell.create_tray({kTrayMenu, *icon, kTrayTooltip}); !tray)
    return std::unexpected(SetupFailure{SetupFailure::Kind::Error, tray.error()});

  // Usage database: a file that cannot be used yet (held, damaged) is read again in the
  // background; only a retry thread that cannot start stops start-up here.
  if (Status stores = open_app_stores(); !stores) return std::unexpected(stop(stores.error()));
  if (Status threads = start_background_threads(ports, std::move(media_receiver), shared, WindowPresence::Shown);
      !threads)
    return std::unexpected(stop(threads.error()));

  return {};
}

}  // namespace quorvel

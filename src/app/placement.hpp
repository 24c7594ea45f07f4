#pragma once
// The placement tick: measures the screen, decides the dock, moves and shows the notch window and
// tells the page. Run by the dock watcher, once by the setup step, and by the position commands.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/ports.hpp"
#include "app/shared.hpp"
#include "position/placement.hpp"

namespace quorvel {

// What a tick reads from and does to the notch window.
class PlacementWindow {
 public:
  struct Snapshot {
    double scale = 1.0;
    std::int32_t width = 0, height = 0;  // outer size, physical pixels
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    std::optional<std::uint64_t> handle;
    bool visible = false;
  };
  virtual ~PlacementWindow() = default;
  // nullopt: the window could not be asked at all (its thread is busy or gone); the tick is skipped.
  virtual std::optional<Snapshot> read() = 0;
  // Runs `change` on the main thread with the window: at once, or queued behind what the event
  // loop already holds (dropped when the loop takes no more tasks).
  virtual void carry_out(std::function<void(NotchWindow&)> change) = 0;
};

// For the main thread (setup step, commands): calls the window directly.
std::unique_ptr<PlacementWindow> direct_placement_window(std::shared_ptr<NotchWindow> window);
// For other threads: reads through the event loop (waiting at most a second) and posts the
// changes to it without waiting. A posted change keeps `shared` alive until it has run.
std::unique_ptr<PlacementWindow> posted_placement_window(std::shared_ptr<NotchWindow> window,
                                                         std::shared_ptr<EventLoop> loop,
                                                         std::shared_ptr<const Shared> shared);

// A thread's own connections to the display and the desktop; either may be null.
struct PlacementProbes {
  std::unique_ptr<Displays> displays;
  std::unique_ptr<Desktop> desktop;
};
PlacementProbes connect_probes(const Ports& ports);
// The calling thread's probes, connected on first use (commands run on the main thread).
PlacementProbes& this_thread_probes(const Ports& ports);

struct PlacementTick {
  Ports& ports;
  Shared& shared;
  PlacementWindow* window;  // null when there is no notch window
  PlacementProbes& probes;
};

// Milliseconds from start to the last dock change (0 if it were earlier).
std::uint64_t millis_since_last_dock_change(const Shared& shared);

// Decides the dock, stores the new placement (in `placement`, in one step with `current_dock`) and
// returns it; the stored one when the window could not be read. The tick's move, show and events
// reach the window and the page on the main thread, where they bring both to the newest decision
// of any tick (Shared::newest_placement): a change that arrives after a newer tick's carries out
// that one, so the page never ends on another dock than the window's.
Placement run_placement_tick(PlacementTick& tick);

// Runs a tick when there is a window, then answers the stored dock.
DockState apply_placement_and_get_status(PlacementTick& tick);

}  // namespace quorvel

#pragma once
// The two watchers that keep the notch window in place: the hover and full-screen watcher (every
// 30 ms) and the dock watcher (every 750 ms). Each runs on a thread of its own for the life of the
// process; tests drive their ticks by hand.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/placement.hpp"
#include "app/ports.hpp"
#include "app/shared.hpp"
#include "common/result.hpp"
#include "position/hover.hpp"

namespace quorvel {

inline constexpr auto kHoverTickPeriod = std::chrono::milliseconds(30);
inline constexpr auto kDockTickPeriod = std::chrono::milliseconds(750);

// Lets mouse input reach the notch window only over the notch (or during a drag), reports hover
// after the dwell, keeps the window on top and watches for full-screen applications.
class NotchHoverWatcher {
 public:
  // Sleeps until a point in time of the ports' clock.
  using SleepUntil = std::function<void(std::chrono::steady_clock::time_point)>;

  // Connects its own display and desktop connections; window calls go through the event loop
  // (directly when there is none). `sleep_until` stands in for the real sleep in tests.
  NotchHoverWatcher(Ports ports, std::shared_ptr<Shared> shared, SleepUntil sleep_until = {});
  void tick();
  // The thread's loop body: waits for the next tick and runs it, ticks at least 30 ms apart. While
  // something is under way it ticks every 30 ms. While nothing is (the pointer away from the notch,
  // no drag, no files), the window takes the pointer over the notch all the same (see
  // notch_areas()), so it sleeps until the pointer moves, a button changes or the pointer enters
  // the window (a warp onto the notch sends nothing else), or else until the periodic step is due
  // (only that under a full-screen application); the ticks it sleeps through would have changed
  // nothing and are counted as run.
  void wait_then_tick();
  const HoverState& state() const { return state_; }

 private:
  void on_window(std::function<void(NotchWindow&)> call);
  void apply_window_areas(const HoverInputs& in);
  void periodic();
  std::optional<std::uint64_t> notch_handle();

  Ports ports_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Displays> displays_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<PlacementWindow> window_;  // read once, for the notch's native id
  std::optional<std::uint64_t> handle_;
  std::uint32_t own_pid_ = 0;
  HoverState state_;
  bool steady_ = false;
  // The window's areas as last asked for; nullopt before the first.
  std::optional<NotchAreas> areas_sent_;
  // Topmost is re-asserted when something may have covered the window: another window became
  // active, or the re-assertion was held back (full screen, hidden by the user).
  std::optional<std::uint64_t> raised_for_active_;
  bool raise_held_ = true;
  SleepUntil sleep_until_;
  std::optional<std::chrono::steady_clock::time_point> last_tick_;
};

inline constexpr auto kKeepAboveRoundsInterval = std::chrono::seconds(1);
inline constexpr std::size_t kKeepAboveRounds = 2;  // in each kKeepAboveRoundsInterval at most
// How long a window manager is given to carry out a request before the notch, still covered,
// asks in the next way.
inline constexpr auto kKeepAboveSettle = std::chrono::milliseconds(300);

// Puts the notch back on top when another window comes over it. It sleeps until the desktop's
// stacking changes, so it costs nothing while nothing is restacked, and acts only when a window
// stacked above the notch overlaps what the notch draws: not under a full-screen application, not
// while the user hides the notch, not for the program's own windows (its file chooser), and two
// rounds of requests a second at most against the same windows (another program that insists on
// being on top gets no faster fight than that; a round held back runs when its time is up).
//
// A round asks first for a raise. Window managers that stack always-on-top windows above docks
// (xfwm4, fluxbox) leave the notch under such a window however often it is raised: when one still
// covers it once the raise had its time, the notch asks to be kept above others too, which puts it
// among them on top (see NotchWindow::keep_above_others()). The state is dropped as soon as no
// other always-on-top window overlaps the notch, or a full-screen application comes to the front:
// it would cost new windows under the notch's transparent rest the keyboard on metacity.
class KeepAboveWatcher {
 public:
  // `idle_wait`: the longest single wait for a restack (the thread's loop checks nothing else).
  KeepAboveWatcher(Ports ports, std::shared_ptr<Shared> shared,
                   std::chrono::milliseconds idle_wait = std::chrono::hours(1));
  // The thread's loop body: waits for a restack (or for a request's time to be up), then checks.
  void wait_then_tick();
  // Acts on what covers the notch now; true when it asked the window for something. `restacked`:
  // the stacking changed since the last check (false: a request's time is up).
  bool tick(bool restacked = true);

 private:
  enum class Step { Raise, KeepAbove };
  struct Attempt {
    std::chrono::steady_clock::time_point at;
    Step step;
  };
  void ask(Step step);

  Ports ports_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Displays> displays_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<PlacementWindow> window_;
  std::chrono::milliseconds idle_wait_;
  std::uint32_t own_pid_ = 0;
  std::optional<std::uint64_t> handle_;
  // The last request while the notch stays covered; cleared once nothing covers it.
  std::optional<Attempt> attempt_;
  // When the last rounds started, oldest first.
  std::array<std::optional<std::chrono::steady_clock::time_point>, kKeepAboveRounds> rounds_started_;
  std::vector<WindowOver> round_windows_;  // what covered the notch when the round started
  bool kept_above_ = false;  // asked to be kept above others, and not asked back since
  // When the next check is due without a restack (a request's time is up); nullopt: none is.
  std::optional<std::chrono::steady_clock::time_point> due_;
};

// Tells the window what it shows now and where it takes the pointer (notch_areas()): the notch as
// the page last reported its size, at the placement's side, or nothing while a full-screen
// application hides it. Main thread.
void refresh_notch_areas(const Shared& shared, NotchWindow& window);

// What a page that starts listening to `event` must hear at once, for the events that report a
// state rather than a happening: "notch-hover" (the hover last reported) and "fullscreen-active".
// A page loaded again after its web process ended hears of no change that came before, so a
// pointer resting on the notch would open nothing. nullopt for every other event. Any thread.
std::optional<Json> current_event_state(const Shared& shared, std::string_view event);

// Runs a placement tick (which stores its placement).
class DockPositionWatcher {
 public:
  DockPositionWatcher(Ports ports, std::shared_ptr<Shared> shared);
  void tick();
  void wait_then_tick();

 private:
  Ports ports_;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<PlacementWindow> window_;
  PlacementProbes probes_;
};


// Start the threads; fail with "failed to spawn thread: <reason>".
Status start_notch_hover_watcher(const Ports& ports, std::shared_ptr<Shared> shared);
Status start_dock_position_watcher(const Ports& ports, std::shared_ptr<Shared> shared);
Status start_keep_above_watcher(const Ports& ports, std::shared_ptr<Shared> shared);

}  // namespace quorvel

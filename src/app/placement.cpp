#include "app/placement.hpp"

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>

#include "common/guarded.hpp"
#include "position/front_window.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

PlacementWindow::Snapshot snapshot_of(const NotchWindow& window) {
  PlacementWindow::Snapshot s;
  s.scale = window.scale_factor();
  const PixelRect frame = window.frame();
  s.width = frame.width;
  s.height = frame.height;
  s.position = std::pair{frame.x, frame.y};
  s.handle = window.native_handle();
  s.visible = window.is_visible();
  return s;
}

class DirectWindow final : public PlacementWindow {
 public:
  explicit DirectWindow(std::shared_ptr<NotchWindow> window) : window_(std::move(window)) {}
  std::optional<Snapshot> read() override { return snapshot_of(*window_); }
  void carry_out(std::function<void(NotchWindow&)> change) override { change(*window_); }

 private:
  std::shared_ptr<NotchWindow> window_;
};

// The window as a watcher thread sees it: changes are posted to the main thread. A window that
// reports its changes is read from a copy the main thread keeps current, so a watcher's tick does
// not wake the main thread; any other window is asked through the loop each time.
class PostedWindow final : public PlacementWindow {
 public:
  PostedWindow(std::shared_ptr<NotchWindow> window, std::shared_ptr<EventLoop> loop,
               std::shared_ptr<const Shared> shared)
      : window_(std::move(window)), loop_(std::move(loop)), shared_(std::move(shared)) {}

  std::optional<Snapshot> read() override {
    if (std::optional<Snapshot> kept = copy_->get()) return kept;
    if (!loop_) return std::nullopt;
    auto promise = std::make_shared<std::promise<Snapshot>>();
    auto future = promise->get_future();
    // The first read on the main thread also asks the window to report its changes from then on.
    auto task = [promise, window = window_, copy = copy_, asked = asked_] {
      if (!*asked) {
        *asked = true;
        auto refresh = [copy, weak = std::weak_ptr<NotchWindow>(window)] {
          if (auto w = weak.lock()) copy->set(snapshot_of(*w));
        };
        if (window->watch_geometry(refresh)) refresh();
      }
      promise->set_value(snapshot_of(*window));
    };
    if (!loop_->post(std::move(task))) return std::nullopt;
    if (future.wait_for(1s) != std::future_status::ready) return std::nullopt;
    return future.get();
  }

  void carry_out(std::function<void(NotchWindow&)> change) override {
    if (!loop_) return;
    (void)loop_->post([window = window_, shared = shared_, change = std::move(change)] {
      (void)shared;  // held for the change, which reads it
      change(*window);
    });
  }

 private:
  std::shared_ptr<NotchWindow> window_;
  std::shared_ptr<EventLoop> loop_;
  std::shared_ptr<const Shared> shared_;
  // Empty until the main thread first filled it (and for ever when the window cannot report).
  std::shared_ptr<Guarded<std::optional<Snapshot>>> copy_ = std::make_shared<Guarded<std::optional<Snapshot>>>();
  std::shared_ptr<bool> asked_ = std::make_shared<bool>(false);  // main thread only
};

std::uint64_t millis_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  if (to <= from) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

void emit(EventSink* events, std::string_view name, const Json& payload) {
  if (events) (void)events->emit(name, payload);
}

// A tick's change, on the main thread (where the tick runs when there is no window): brings the
// window and the page to the newest decision, which may be a later tick's. `show` and `tell` are
// what the tick asked for; a move made here shows the window and tells the page too.
void bring_to_newest(Shared& shared, EventSink* events, NotchWindow* window, bool show, bool tell) {
  NewestPlacement& newest = shared.newest_placement;
  PixelRect place;
  {
    std::lock_guard lock(newest.mutex);
    place = {newest.x, newest.y, newest.width, newest.height};
  }
  if (window) {
    const PixelRect frame = window->frame();
    if (frame.x != place.x || frame.y != place.y) {
      (void)window->set_frame(place);
      show = tell = true;
    }
    // The user may have hidden the notch from the tray since the tick.
    if (show && !shared.user_hidden.load()) {
      (void)window->show();
      window->reassert_topmost();
    }
  }
  if (!tell) return;
  Json state, report;
  {
    std::lock_guard lock(newest.mutex);
    if (newest.told == newest.number) return;  // a newer tick's change told the page already
    newest.told = newest.number;
    state = newest.state;
    report = newest.report;  // null while the deciding tick is still building it
  }
  emit(events, "dock-changed", state);
  if (!report.is_null()) emit(events, "position-debug", report);
}

ForegroundLabel label_foreground(Ports& ports, PlacementProbes& probes, const std::optional<ActiveWindowState>& active,
                                 const std::optional<std::uint64_t>& own_window) {
  if (!active) return {"desktop", ""};
  if (own_window && *own_window == active->id) return {"quorvel", ""};
  ForegroundLabel label;
  if (ports.processes && active->pid != 0) {
    if (auto path = ports.processes->executable_path(active->pid))
      label.name = std::filesystem::path(*path).filename().string();
  }
  if (label.name.empty() && probes.desktop) label.name = probes.desktop->window_class(active->id);
  if (probes.desktop) label.title = probes.desktop->window_title(active->id);
  return label;
}

}  // namespace

std::unique_ptr<PlacementWindow> direct_placement_window(std::shared_ptr<NotchWindow> window) {
  if (!window) return nullptr;
  return std::make_unique<DirectWindow>(std::move(window));
}

std::unique_ptr<PlacementWindow> posted_placement_window(std::shared_ptr<NotchWindow> window,
                                                         std::shared_ptr<EventLoop> loop,
                                                         std::shared_ptr<const Shared> shared) {
  if (!window) return nullptr;
  return std::make_unique<PostedWindow>(std::move(window), std::move(loop), std::move(shared));
}

PlacementProbes connect_probes(const Ports& ports) {
  PlacementProbes probes;
  if (ports.displays) probes.displays = ports.displays->connect();
  if (ports.desktop) probes.desktop = ports.desktop->connect();
  return probes;
}

PlacementProbes& this_thread_probes(const Ports& ports) {
  thread_local PlacementProbes probes;
  // Weak references: a connector that is gone never matches a new one at the same address.
  thread_local std::weak_ptr<DisplaysConnector> displays_from;
  thread_local std::weak_ptr<DesktopConnector> desktop_from;
  if (displays_from.lock() != ports.displays || desktop_from.lock() != ports.desktop) {
    probes = connect_probes(ports);
    displays_from = ports.displays;
    desktop_from = ports.desktop;
  }
  return probes;
}

std::uint64_t millis_since_last_dock_change(const Shared& shared) {
  return millis_between(shared.started_at, shared.last_dock_change.get());
}

Placement run_placement_tick(PlacementTick& t) {
  Shared& shared = t.shared;
  std::optional<PlacementWindow::Snapshot> snapshot =
      t.window ? t.window->read() : std::optional(PlacementWindow::Snapshot{});
  if (!snapshot) return shared.placement.get();
  const PlacementWindow::Snapshot& window = *snapshot;

  // Measured before the decision's lock, which the main thread may wait for: these ask the X server.
  ScreenLayout layout;
  std::optional<ScreenRect> window_rect;
  if (t.probes.displays) {
    layout = t.probes.displays->layout();
    if (window.handle) window_rect = t.probes.displays->window_rect(*window.handle);
  }
  const MonitorGeometry monitor = window.handle ? monitor_for_window(layout.monitors, window_rect)
                                                : primary_monitor(layout.monitors);
  const std::optional<TaskbarInfo> taskbar = taskbar_from_panel(layout.taskbar);
  const TaskbarEdge edge = taskbar ? taskbar->edge : TaskbarEdge::Bottom;
  const std::optional<ActiveWindowState> active =
      t.probes.desktop ? read_front_window(*t.probes.desktop, window.handle, shared.last_active_window) : std::nullopt;

  DockInputs in;
  in.scene.monitor = monitor;
  in.scene.taskbar = taskbar;
  in.scene.foreground = classify_foreground(active, window.handle, monitor);
  in.scene.nw = pixels::round_to_i32(kNotchWidth * window.scale);
  in.scene.nh = pixels::round_to_i32(kNotchHeight * window.scale);
  in.scene.W = window.width;
  in.scene.H = window.height;

  NewestPlacement& newest = shared.newest_placement;
  DockDecision decision;
  ScreenRect rect;
  Placement placement;
  std::uint64_t number = 0;
  {
    std::lock_guard lock(newest.mutex);
    in.prefs = shared.position_prefs.get();
    in.current = shared.current_dock.get();
    in.hovered = shared.hovered.load();
    in.dock_dragging = shared.dock_dragging.load();
    const std::uint64_t now_ms = millis_between(shared.started_at, t.ports.clock->monotonic());
    const std::uint64_t last_ms = millis_since_last_dock_change(shared);
    in.age_ms = now_ms > last_ms ? now_ms - last_ms : 0;

    decision = decide_dock(in);
    if (!in.dock_dragging && decision.dock != in.current) {
      shared.current_dock.set(decision.dock);
      shared.last_dock_change.set(t.ports.clock->monotonic());
    }

    rect = compute_notch_rect_for_dock(decision.dock, monitor, taskbar, window.width, window.height, in.scene.nw,
                                       in.scene.nh);
    placement.scale = window.scale;
    placement.x = rect.left;
    placement.y = rect.top;
    placement.width = window.width;
    placement.height = window.height;
    placement.align = dock_align(decision.dock, edge);
    placement.dock = decision.dock;
    shared.placement.set(placement);

    number = ++newest.number;
    newest.x = rect.left;
    newest.y = rect.top;
    newest.width = window.width;
    newest.height = window.height;
    newest.state = serialize_dock_state({decision.dock, placement.align, edge, decision.hidden});
    newest.report = nullptr;
  }

  const bool moved = !window.position || *window.position != std::pair{rect.left, rect.top};
  const bool tell = moved || decision.dock != in.current;
  // Shown and raised when something changed; a notch that stays where it is needs no restack
  // every tick (the hover watcher raises it when another window becomes active).
  const bool show = !shared.user_hidden.load() && (tell || !window.visible);
  if (tell) {
    Json report = position_report(in.scene, decision, label_foreground(t.ports, t.probes, active, window.handle));
    std::lock_guard lock(newest.mutex);
    if (newest.number == number) newest.report = std::move(report);
  }

  if (!t.window) {
    bring_to_newest(shared, t.ports.events.get(), nullptr, false, tell);
  } else if (tell || show) {
    t.window->carry_out([&shared, events = t.ports.events, show, tell](NotchWindow& w) {
      bring_to_newest(shared, events.get(), &w, show, tell);
    });
  }
  return placement;
}

DockState apply_placement_and_get_status(PlacementTick& t) {
  if (t.window) (void)run_placement_tick(t);
  // Both from one decision: another thread's tick may decide between the two reads.
  std::lock_guard lock(t.shared.newest_placement.mutex);
  const Dock dock = t.shared.current_dock.get();
  return stored_dock_state(dock, t.shared.placement.get().align);
}

}  // namespace quorvel

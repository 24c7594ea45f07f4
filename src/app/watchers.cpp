#include "app/watchers.hpp"

#include "app/keyboard_return.hpp"
#include "common/thread_pool.hpp"
#include "position/drag.hpp"
#include "position/front_window.hpp"
#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

namespace quorvel {

NotchHoverWatcher::NotchHoverWatcher(Ports ports, std::shared_ptr<Shared> shared, SleepUntil sleep_until)
    : ports_(std::move(ports)),
      shared_(std::move(shared)),
      window_(ports_.loop ? posted_placement_window(ports_.window, ports_.loop, shared_)
                          : direct_placement_window(ports_.window)),
      sleep_until_(std::move(sleep_until)) {
  if (!sleep_until_) sleep_until_ = [](std::chrono::steady_clock::time_point t) { std::this_thread::sleep_until(t); };
  if (ports_.displays) displays_ = ports_.displays->connect();
  if (ports_.desktop) desktop_ = ports_.desktop->connect();
  if (ports_.processes) own_pid_ = ports_.processes->self_pid();
}

void NotchHoverWatcher::on_window(std::function<void(NotchWindow&)> call) {
  if (!ports_.window) return;
  if (!ports_.loop) {
    call(*ports_.window);
    return;
  }
  (void)ports_.loop->post([window = ports_.window, call = std::move(call)] { call(*window); });
}

void NotchHoverWatcher::tick() {
  Shared& shared = *shared_;
  HoverInputs in;
  in.placement = shared.placement.get();
  in.hit = shared.hit_size.get();
  in.pointer = displays_ ? displays_->pointer() : std::nullopt;
  in.drag_out_active = shared.drag_out_active.load();
  in.files_hovering = shared.files_hovering.load();
  in.dock_dragging = shared.dock_dragging.load();

  const HoverActions actions = hover_tick(state_, in);
  if (actions.clear_drag_out) {
    shared.drag_out_active.store(false);
    in.drag_out_active = false;
  }
  if (actions.end_dock_drag) {
    // The drop is where the button came up. The page's last report of the pointer may stand far
    // back along the path on a busy machine, or be missing (its start came after the release).
    if (displays_) shared.current_dock.set(drag_dock_at(actions.drop_x, actions.drop_y, displays_->layout()));
    end_dock_drag(shared, ports_.clock ? ports_.clock->monotonic() : std::chrono::steady_clock::now());
    in.dock_dragging = false;
    if (ports_.keyboard) ports_.keyboard->drag_ended();
    // A page that never saw the drag (the window dragged for a press it kept) keeps the dock as
    // its position from this; one that did hears the same from its own drag's end.
    if (ports_.events) (void)ports_.events->emit("dock-dragged", Json(dock_name(shared.current_dock.get())));
  }
  if (actions.hover) {
    // The page opens its panel once it hears of the hover, on a busy machine long after: the
    // window keeps a press on the pill from the page from now on, told before the page hears.
    if (*actions.hover && !shows_panel(in.hit))
      on_window([pill = notch_box(in.placement, in.hit)](NotchWindow& w) { w.hover_opening(pill); });
    shared.hovered.store(*actions.hover);
    if (ports_.events) (void)ports_.events->emit("notch-hover", Json(*actions.hover));
  }
  if (actions.periodic) periodic();
  apply_window_areas(in);
  steady_ = hover_is_steady(state_, in);
}

void NotchHoverWatcher::wait_then_tick() {
  const auto now = ports_.clock->monotonic();
  const auto last = last_tick_.value_or(now);
  const auto due = last + kHoverTickPeriod;
  if (steady_ && displays_ && last_tick_) {
    const std::uint32_t to_periodic = kPeriodicTicks - state_.tick % kPeriodicTicks;
    const auto periodic_at = last + to_periodic * kHoverTickPeriod;
    // Under a full-screen application the pointer changes nothing (a game moves it all the time).
    if (state_.fullscreen)
      sleep_until_(periodic_at);
    else if (periodic_at > now)
      (void)displays_->wait_for_pointer_activity(std::chrono::ceil<std::chrono::milliseconds>(periodic_at - now),
                                                 notch_handle());
    if (ports_.clock->monotonic() < due) sleep_until_(due);
    const auto at = std::max(due, ports_.clock->monotonic());
    // The ticks slept through, the one about to run excluded; the periodic step is never skipped.
    const auto slots = static_cast<std::uint32_t>(std::min<std::int64_t>((at - last) / kHoverTickPeriod, to_periodic));
    state_.tick += slots - 1;
    last_tick_ = at;
  } else {
    if (due > now) sleep_until_(due);
    // A tick that came late (a busy machine) moves the schedule; ticks never come closer than 30 ms.
    last_tick_ = std::max(due, ports_.clock->monotonic());
  }
  tick();
}

void refresh_notch_areas(const Shared& shared, NotchWindow& window) {
  const NotchAreas areas = notch_areas(shared.placement.get(), shared.hit_size.get(), shared.notch_outline.get(),
                                       shared.fullscreen_active.load());
  (void)window.set_drawn_area(areas.drawn, areas.reach);
  if (areas.input) {
    (void)window.set_input_region(*areas.input);
  } else {
    (void)window.set_click_through(true);
  }
}

// The page's size and outline reports reach the window at once through set_hit_rect; this follows
// what that does not see: a new dock or scale, and full screen. The posted call reads the state
// afresh on the main thread, so a report that came in between is never undone.
void NotchHoverWatcher::apply_window_areas(const HoverInputs& in) {
  const NotchAreas areas = notch_areas(in.placement, in.hit, NotchOutline{}, state_.fullscreen);
  if (areas_sent_ == areas) return;
  areas_sent_ = areas;
  on_window([shared = shared_](NotchWindow& w) { refresh_notch_areas(*shared, w); });
}

std::optional<Json> current_event_state(const Shared& shared, std::string_view event) {
  if (event == "notch-hover") return Json(shared.hovered.load());
  if (event == "fullscreen-active") return Json(shared.fullscreen_active.load());
  return std::nullopt;
}

std::optional<std::uint64_t> NotchHoverWatcher::notch_handle() {
  if (!handle_ && window_)
    if (std::optional<PlacementWindow::Snapshot> snapshot = window_->read()) handle_ = snapshot->handle;
  return handle_;
}

namespace {

std::optional<ScreenRect> monitor_of(Displays* displays, const std::optional<ActiveWindowState>& active) {
  if (!active || !active->rect || !displays) return std::nullopt;
  const auto monitors = displays->monitors();
  if (monitors.empty()) return std::nullopt;
  return monitor_for_window(monitors, active->rect).rect;
}

}  // namespace

void NotchHoverWatcher::periodic() {
  const std::optional<ActiveWindowState> active =
      desktop_ ? read_front_window(*desktop_, notch_handle(), shared_->last_active_window) : std::nullopt;

  if (state_.fullscreen || shared_->user_hidden.load()) {
    raise_held_ = true;
  } else {
    const std::uint64_t active_id = active ? active->id : 0;
    // A window of the program's own in front (its file chooser) stays in front of the notch.
    const bool own_in_front = active && own_pid_ != 0 && active->pid == own_pid_;
    if ((raise_held_ || raised_for_active_ != active_id) && !own_in_front) {
      on_window([](NotchWindow& w) { w.reassert_topmost(); });
      raise_held_ = false;
    }
    raised_for_active_ = active_id;
  }

  const bool fullscreen = is_fullscreen_app(active, own_pid_, monitor_of(displays_.get(), active));
  if (fullscreen != state_.fullscreen) {
    state_.fullscreen = fullscreen;
    shared_->fullscreen_active.store(fullscreen);
    if (ports_.events) (void)ports_.events->emit("fullscreen-active", Json(fullscreen));
  }
}

KeepAboveWatcher::KeepAboveWatcher(Ports ports, std::shared_ptr<Shared> shared, std::chrono::milliseconds idle_wait)
    : ports_(std::move(ports)),
      shared_(std::move(shared)),
      window_(ports_.loop ? posted_placement_window(ports_.window, ports_.loop, shared_)
                          : direct_placement_window(ports_.window)),
      idle_wait_(idle_wait) {
  if (ports_.displays) displays_ = ports_.displays->connect();
  if (ports_.desktop) desktop_ = ports_.desktop->connect();
  if (ports_.processes) own_pid_ = ports_.processes->self_pid();
}

void KeepAboveWatcher::wait_then_tick() {
  if (!displays_) {
    std::this_thread::sleep_for(idle_wait_);
    return;
  }
  std::chrono::milliseconds wait = idle_wait_;
  if (due_) {
    const auto left = *due_ - ports_.clock->monotonic();
    wait = std::min(wait, std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(left)));
  }
  const bool due = due_.has_value();
  const bool restacked = displays_->wait_for_restack(wait);
  if (restacked || due) (void)tick(restacked);
}

bool KeepAboveWatcher::tick(bool restacked) {
  due_.reset();
  if (!displays_ || !ports_.window) return false;
  if (!handle_) {
    if (std::optional<PlacementWindow::Snapshot> snapshot = window_->read()) handle_ = snapshot->handle;
    if (!handle_) return false;
  }
  const Placement placement = shared_->placement.get();
  const HitSize hit = shared_->hit_size.get();
  const PixelRect drawn = notch_drawn_region(placement, hit.width, hit.height);
  if (drawn.width <= 0 || drawn.height <= 0) return false;
  const ScreenRect notch{placement.x + drawn.x, placement.y + drawn.y, placement.x + drawn.x + drawn.width,
                         placement.y + drawn.y + drawn.height};
  // Those under it only matter to let go of being kept above others.
  std::optional<std::vector<WindowOver>> over = displays_->windows_over(*handle_, notch, kept_above_);
  if (!over) return false;
  // The program's own windows (its file chooser) come above the notch by right.
  std::erase_if(*over, [](const WindowOver& w) { return w.own; });

  const auto kept_above = [](const WindowOver& w) { return w.kept_above; };
  const bool kept_above_near = std::any_of(over->begin(), over->end(), kept_above);
  std::erase_if(*over, [](const WindowOver& w) { return !w.stacked_above; });
  if (over->empty()) attempt_.reset();
  if (over->empty() && (!kept_above_ || kept_above_near)) return false;

  // A full-screen application that has just come to the front covers the notch by right (the hover
  // watcher reports it a moment later), and a notch kept above others would cover it where such
  // windows are stacked above full-screen ones (xfwm4).
  const std::optional<ActiveWindowState> active =
      desktop_ ? read_front_window(*desktop_, handle_, shared_->last_active_window) : std::nullopt;
  const bool fullscreen =
      shared_->fullscreen_active.load() || is_fullscreen_app(active, own_pid_, monitor_of(displays_.get(), active));
  if (kept_above_ && (!kept_above_near || fullscreen)) {
    kept_above_ = false;
    if (ports_.loop) {
      (void)ports_.loop->post([window = ports_.window] { window->keep_above_others(false); });
    } else {
      ports_.window->keep_above_others(false);
    }
  }
  if (over->empty()) return false;
  if (fullscreen || shared_->user_hidden.load()) {
    attempt_.reset();  // asked anew once the notch may be on top again
    return false;
  }

  const auto now = ports_.clock->monotonic();
  std::optional<Step> step;
  if (attempt_) {
    if (now < attempt_->at + kKeepAboveSettle) {
      due_ = attempt_->at + kKeepAboveSettle;  // the window manager has not had its time yet
      return false;
    }
    // Still covered by an always-on-top window: the raise did not lift the notch above it.
    if (attempt_->step == Step::Raise && std::any_of(over->begin(), over->end(), kept_above)) step = Step::KeepAbove;
    // Nothing more to ask for until the stacking changes again.
    if (!step && !restacked) return false;
  }
  if (!step) {
    // Against the same windows, two rounds a second at most (the user activating a window right
    // after it was made always on top is answered at once, a program that insists is not); a
    // window that comes over the notch anew, or has just been made always on top, is answered at
    // once.
    const bool same_windows = std::all_of(over->begin(), over->end(), [&](const WindowOver& w) {
      return std::find(round_windows_.begin(), round_windows_.end(), w) != round_windows_.end();
    });
    if (!same_windows) rounds_started_ = {};
    const auto& earlier = rounds_started_.front();
    if (earlier && now - *earlier < kKeepAboveRoundsInterval) {
      due_ = *earlier + kKeepAboveRoundsInterval;
      return false;
    }
    std::shift_left(rounds_started_.begin(), rounds_started_.end(), 1);
    rounds_started_.back() = now;
    round_windows_ = *over;
    step = Step::Raise;
  }
  attempt_ = Attempt{now, *step};
  if (*step == Step::Raise) due_ = now + kKeepAboveSettle;  // to see whether it took
  ask(*step);
  return true;
}

void KeepAboveWatcher::ask(Step step) {
  if (step != Step::Raise) kept_above_ = true;
  auto request = [step](NotchWindow& window) {
    if (step == Step::KeepAbove) window.keep_above_others(true);
    window.reassert_topmost();
  };
  if (ports_.loop) {
    (void)ports_.loop->post([window = ports_.window, request] { request(*window); });
  } else {
    request(*ports_.window);
  }
}

DockPositionWatcher::DockPositionWatcher(Ports ports, std::shared_ptr<Shared> shared)
    : ports_(std::move(ports)),
      shared_(std::move(shared)),
      window_(ports_.loop ? posted_placement_window(ports_.window, ports_.loop, shared_)
                          : direct_placement_window(ports_.window)),
      probes_(connect_probes(ports_)) {
  // This thread's connection asks for the layout every tick and for nothing else.
  if (probes_.displays) probes_.displays->follow_layout_changes();
}

void DockPositionWatcher::tick() {
  PlacementTick t{ports_, *shared_, window_.get(), probes_};
  (void)run_placement_tick(t);
}

void DockPositionWatcher::wait_then_tick() {
  std::this_thread::sleep_for(kDockTickPeriod);
  tick();
}

namespace {

template <class Watcher>
Status start_loop(const char* thread_name, const Ports& ports, std::shared_ptr<Shared> shared) {
  try {
    std::thread([thread_name, ports, shared = std::move(shared)] {
      name_this_thread(thread_name);
      std::optional<Watcher> watcher;
      for (;;) {
        const bool ran = run_loop_step([&] {
          if (!watcher) watcher.emplace(ports, shared);
          watcher->wait_then_tick();
        });
        // A turn (or set-up) that failed is not tried again at once.
        if (!ran) std::this_thread::sleep_for(std::chrono::milliseconds(250));
      }
    }).detach();
  } catch (const std::system_error& e) {
    return fail(std::string("failed to spawn thread: ") + e.what());
  }
  return {};
}

}  // namespace

Status start_notch_hover_watcher(const Ports& ports, std::shared_ptr<Shared> shared) {
  return start_loop<NotchHoverWatcher>("hover-watch", ports, std::move(shared));
}

Status start_dock_position_watcher(const Ports& ports, std::shared_ptr<Shared> shared) {
  return start_loop<DockPositionWatcher>("dock-watch", ports, std::move(shared));
}

Status start_keep_above_watcher(const Ports& ports, std::shared_ptr<Shared> shared) {
  return start_loop<KeepAboveWatcher>("above-watch", ports, std::move(shared));
}

}  // namespace quorvel

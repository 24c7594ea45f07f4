/*
 * Chooses the dock the notch stands on and reports that choice as JSON. classify_foreground
 * reduces the active window to a ForegroundClass, and score_dock_candidates prices the four docks
 * against it. smart_decision applies a cooldown and a switch margin to the cheapest candidate.
 * decide_dock adds the manual modes, the drag and hover vetoes and the hidden flag. The
 * serializers turn a DockState, or a decision with its rescored candidates, into the page's JSON.
 */
#include "position/placement.hpp"

namespace quorvel {

using pixels::sat_sub;
using pixels::wrap;

const char* placement_reason_name(PlacementReason reason) {
  switch (reason) {
    case PlacementReason::Unchanged: return "Unchanged";
    case PlacementReason::Manual: return "Manual";
    case PlacementReason::SmartDesktop: return "SmartDesktop";
    case PlacementReason::SmartMaximized: return "SmartMaximized";
    case PlacementReason::SmartFallback: return "SmartFallback";
    case PlacementReason::TaskbarUnavailable: return "TaskbarUnavailable";
    case PlacementReason::Snap: return "Snap";
    case PlacementReason::CooldownHeld: return "CooldownHeld";
  }
  return "Unchanged";
}

namespace {

// This is the candidate order. smart_decision indexes the result by a Dock's numeric value, so
// Dock must number Top, Taskbar, Left and Right as 0 to 3.
constexpr std::array<Dock, 4> kDocks{Dock::Top, Dock::Taskbar, Dock::Left, Dock::Right};

bool covers(const ScreenRect& r, const ScreenRect& area) {
  return r.left <= area.left && r.top <= area.top && r.right >= area.right && r.bottom >= area.bottom;
}

bool overlaps(const ScreenRect& a, const ScreenRect& b) {
  return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}

ScreenRect notch_in_window(const ScreenRect& w, Align align, std::int32_t nw, std::int32_t nh) {
  // Example: a window from 100 to 600 with nw 248 gives centred_x 100 + (500 - 248) / 2 = 226 and
  // right 474. Right and bottom are left + nw and top + nh.
  const std::int32_t centred_x = wrap(w.left + std::int64_t{wrap(std::int64_t{sat_sub(w.right, w.left)} - nw) / 2});
  const std::int32_t centred_y = wrap(w.top + std::int64_t{wrap(std::int64_t{sat_sub(w.bottom, w.top)} - nh) / 2});
  std::int32_t left = centred_x, top = w.top;
  switch (align) {
    case Align::TopCenter: break;
    case Align::BottomCenter: top = wrap(std::int64_t{w.bottom} - nh); break;
    case Align::LeftCenter: left = w.left, top = centred_y; break;
    case Align::RightCenter: left = wrap(std::int64_t{w.right} - nw), top = centred_y; break;
  }
  return {left, top, wrap(std::int64_t{left} + nw), wrap(std::int64_t{top} + nh)};
}

bool is_max_app(const ForegroundClass& fg) { return fg.kind == ForegroundKind::App && fg.maximized; }

TaskbarEdge edge_of(const std::optional<TaskbarInfo>& taskbar) {
  return taskbar ? taskbar->edge : TaskbarEdge::Bottom;
}

// The smart mode's choice before the pointer's veto.
DockDecision smart_decision(const DockInputs& in) {
  const bool max_app = is_max_app(in.scene.foreground);
  const auto candidates = score_dock_candidates(in.scene, in.current);

  const DockCandidate* best = nullptr;
  for (const DockCandidate& c : candidates) {
    if (!c.available) continue;
    // The strict comparison keeps the earlier candidate on a tie; with none available the choice
    // is Top.
    if (!best || c.cost < best->cost) best = &c;
  }
  const Dock best_dock = best ? best->dock : Dock::Top;
  const bool cooling = in.age_ms < kDockCooldownMs;

  // Staying put reports CooldownHeld only within kDockCooldownMs of the last change and with no
  // maximised application in front.
  if (best_dock == in.current)
    return {in.current, cooling && !max_app ? PlacementReason::CooldownHeld : PlacementReason::Unchanged};

  const bool usable = taskbar_usable(in.scene.taskbar, in.scene.nw, in.scene.nh);
  const bool lost_taskbar = in.current == Dock::Taskbar && !usable;
  // Two moves skip both cooldown and margin: a maximised application in front sends a top notch to
  // the taskbar, and a taskbar dock whose taskbar became unusable is left.
  const bool at_once = (max_app && in.current == Dock::Top && best_dock == Dock::Taskbar) || lost_taskbar;
  if (!at_once) {
    if (cooling) return {in.current, max_app ? PlacementReason::Unchanged : PlacementReason::CooldownHeld};
    const float current_cost = candidates[static_cast<std::size_t>(in.current)].cost;
    const float best_cost = candidates[static_cast<std::size_t>(best_dock)].cost;
    // Otherwise the current dock must cost at least kDockSwitchMargin more. Example: an
    // unmaximised application overlapping a top notch gives 18 - 10 + 40 = 48 against 40 for a
    // clear taskbar dock. The gap is 8, so the notch stays.
    if (current_cost - best_cost < kDockSwitchMargin) return {in.current, PlacementReason::Unchanged};
  }

  PlacementReason reason = PlacementReason::SmartDesktop;
  // Any move to the taskbar is SmartMaximized, even with no maximised application.
  if (best_dock == Dock::Taskbar) reason = PlacementReason::SmartMaximized;
  else if (max_app && !lost_taskbar) reason = PlacementReason::SmartFallback;
  else if (lost_taskbar) reason = PlacementReason::TaskbarUnavailable;
  return {best_dock, reason};
}

}  // namespace

ForegroundClass classify_foreground(const std::optional<ActiveWindowState>& active,
                                    const std::optional<std::uint64_t>& own_window, const MonitorGeometry& monitor) {
  ForegroundClass fg;
  fg.rect = monitor.work;
  // With no active window, a zero id, the notch's own window or a non-normal role, the foreground
  // is the desktop over the work area.
  if (!active || active->id == 0 || (own_window && *own_window == active->id) || active->role != WindowRole::Normal)
    return fg;
  // A normal window with no readable rectangle is Unreadable, which scoring treats like the
  // desktop.
  if (!active->rect) {
    fg.kind = ForegroundKind::Unreadable;
    fg.rect = {};
    return fg;
  }
  fg.kind = ForegroundKind::App;
  fg.rect = *active->rect;
  // A window the manager shows full-screen may still carry its maximised flags; it counts by its
  // geometry like any other unmaximised window.
  if (active->maximized && !active->fullscreen) {
    fg.maximized = true;
    return fg;
  }
  // Geometry decides: covering the whole monitor is full screen, and covering the work area is
  // maximised.
  fg.fullscreen = covers(fg.rect, monitor.rect);
  fg.maximized = covers(fg.rect, monitor.work);
  return fg;
}

std::array<DockCandidate, 4> score_dock_candidates(const DockScene& scene, Dock current) {
  const ForegroundClass& fg = scene.foreground;
  const bool desk = fg.kind != ForegroundKind::App;
  const bool max_app = is_max_app(fg);
  const bool no_overlap = desk || fg.fullscreen;
  const bool usable = taskbar_usable(scene.taskbar, scene.nw, scene.nh);
  const TaskbarEdge edge = edge_of(scene.taskbar);

  std::array<DockCandidate, 4> out{};
  for (std::size_t i = 0; i < kDocks.size(); ++i) {
    const Dock dock = kDocks[i];
    DockCandidate& c = out[i];
    c.dock = dock;
    const ScreenRect window =
        compute_notch_rect_for_dock(dock, scene.monitor, scene.taskbar, scene.W, scene.H, scene.nw, scene.nh);
    c.notch = notch_in_window(window, dock_align(dock, edge), scene.nw, scene.nh);
    switch (dock) {
      // Base costs: Top is 0 with no application, 80 behind a maximised one and 18 otherwise.
      // Taskbar is 8 behind a maximised application, else 40. The sides are 90.
      case Dock::Top: c.cost = desk ? 0.0f : max_app ? 80.0f : 18.0f; break;
      case Dock::Taskbar: c.cost = max_app ? 8.0f : 40.0f; break;
      case Dock::Left:
      case Dock::Right: c.cost = 90.0f; break;
    }
    // An unusable taskbar dock is priced out and marked unavailable before the current-dock bonus
    // and the overlap penalty apply.
    if (dock == Dock::Taskbar && !usable) {
      c.cost = 10000.0f;
      c.available = false;
      continue;
    }
    // The current dock costs 10 less. An overlap with an unmaximised, non-full-screen application
    // adds 40 on top and 12 elsewhere.
    if (dock == current) c.cost -= 10.0f;
    if (!no_overlap && overlaps(c.notch, fg.rect)) c.cost += dock == Dock::Top ? 40.0f : 12.0f;
  }
  return out;
}

DockDecision decide_dock(const DockInputs& in) {
  const ForegroundClass& fg = in.scene.foreground;
  // A dock drag in progress keeps the current dock and is never hidden.
  if (in.dock_dragging) return {in.current, PlacementReason::Snap, false};

  const bool smart = in.prefs.mode == PositionMode::Smart;
  DockDecision d;
  if (!smart) {
    // Manual modes map to docks by subtracting one. This needs PositionMode to list Smart first
    // and then the docks in Dock's order.
    d = {static_cast<Dock>(static_cast<std::uint8_t>(in.prefs.mode) - 1), PlacementReason::Manual};
  } else if (!in.prefs.move_automatically) {
    d = {in.current, PlacementReason::Unchanged};
  } else {
    d = smart_decision(in);
  }
  // The notch never moves from under the pointer.
  if (in.hovered) d.dock = in.current;
  // When a smart notch stays where it is, any smart reason becomes Unchanged, except CooldownHeld.
  // Under the hover veto a manual reason stays Manual.
  if (smart && d.dock == in.current && d.reason != PlacementReason::CooldownHeld) d.reason = PlacementReason::Unchanged;
  d.hidden = fg.kind == ForegroundKind::App && fg.fullscreen;
  return d;
}

Align dock_align(Dock dock, TaskbarEdge edge) {
  switch (dock) {
    case Dock::Top: return Align::TopCenter;
    case Dock::Left: return Align::LeftCenter;
    case Dock::Right: return Align::RightCenter;
    case Dock::Taskbar:
      switch (edge) {
        case TaskbarEdge::Top: return Align::TopCenter;
        case TaskbarEdge::Bottom: return Align::BottomCenter;
        case TaskbarEdge::Left: return Align::LeftCenter;
        case TaskbarEdge::Right: return Align::RightCenter;
      }
  }
  return Align::TopCenter;
}

namespace {

const char* align_name(Align align) {
  switch (align) {
    case Align::TopCenter: return "top-center";
    case Align::BottomCenter: return "bottom-center";
    case Align::LeftCenter: return "left-center";
    case Align::RightCenter: return "right-center";
  }
  return "top-center";
}

// The direction the notch grows: away from its edge, into the screen.
const char* expand_name(Align align) {
  switch (align) {
    case Align::TopCenter: return "down";
    case Align::BottomCenter: return "up";
    case Align::LeftCenter: return "right";
    case Align::RightCenter: return "left";
  }
  return "down";
}

}  // namespace

Json serialize_dock_state(const DockState& state) {
  Json out = Json::object();
  out["dock"] = dock_name(state.dock);
  out["expand"] = expand_name(state.align);
  out["align"] = align_name(state.align);
  out["taskbarEdge"] = taskbar_edge_name(state.taskbar_edge);
  out["hidden"] = state.hidden;
  return out;
}

DockState stored_dock_state(Dock current, Align align) {
  // The align codes and the edge codes name the same sides.
  return {current, align, static_cast<TaskbarEdge>(static_cast<std::uint8_t>(align)), false};
}

Json position_report(const DockScene& scene, const DockDecision& decision, const ForegroundLabel& label) {
  DockScene again = scene;
  again.nw = kNotchWidth;
  again.nh = kNotchHeight;
  const auto candidates = score_dock_candidates(again, decision.dock);

  Json list = Json::array();
  for (const DockCandidate& c : candidates) {
    Json item = Json::object();
    item["available"] = c.available;
    item["position"] = dock_name(c.dock);
    item["score"] = json_f32(c.cost);
    list.push_back(std::move(item));
  }
  const ForegroundClass& fg = scene.foreground;
  Json out = Json::object();
  out["candidates"] = std::move(list);
  out["current"] = dock_name(decision.dock);
  out["foreground"] = label.name;
  out["fullscreen"] = fg.kind == ForegroundKind::App && fg.fullscreen;
  out["maximized"] = fg.kind == ForegroundKind::App && fg.maximized;
  out["reason"] = placement_reason_name(decision.reason);
  out["selected"] = dock_name(decision.dock);
  out["taskbar"] = taskbar_edge_name(edge_of(scene.taskbar));
  out["title"] = label.title;
  return out;
}

}  // namespace quorvel

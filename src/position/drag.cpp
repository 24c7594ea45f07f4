/*
 * Turns a pointer position during a drag into a dock, and fixes the dragged-to dock as the
 * position mode when the drag ends. drag_dock_at reduces the layout to its primary monitor and
 * taskbar; end_dock_drag reads the dock that Shared already holds.
 */
#include "position/drag.hpp"

#include <cstdlib>

namespace quorvel {

Dock nearest_edge_dock(std::int32_t x, std::int32_t y, const MonitorGeometry& primary,
                       const std::optional<TaskbarInfo>& taskbar) {
  const ScreenRect& m = primary.rect;
  // The bottom edge means the taskbar only when a 220 x 40 gap exists on it.
  const Dock bottom = taskbar_usable(taskbar, kDragGapWidth, kDragGapHeight) ? Dock::Taskbar : Dock::Top;
  const struct {
    std::int64_t distance;
    Dock dock;
  } edges[] = {
      {std::llabs(std::int64_t{y} - m.top), Dock::Top},
      {std::llabs(std::int64_t{m.bottom} - y), bottom},
      {std::llabs(std::int64_t{x} - m.left), Dock::Left},
      {std::llabs(std::int64_t{m.right} - x), Dock::Right},
  };
  // The strict comparison keeps the earlier edge on ties: at (10, 10) on a monitor at the origin,
  // top and left both measure 10, so Top wins.
  auto best = edges[0];
  for (const auto& e : edges)
    if (e.distance < best.distance) best = e;
  return best.dock;
}

Dock drag_dock_at(std::int32_t x, std::int32_t y, const ScreenLayout& layout) {
  return nearest_edge_dock(x, y, primary_monitor(layout.monitors), taskbar_from_panel(layout.taskbar));
}

void end_dock_drag(Shared& shared, std::chrono::steady_clock::time_point now) {
  shared.dock_dragging.store(false);
  const Dock dock = shared.current_dock.get();
  PositionPrefs prefs = shared.position_prefs.get();
  // The fixed mode is taken as the Dock's number plus one, so PositionMode must keep its fixed
  // modes in Dock's order.
  prefs.mode = static_cast<PositionMode>(static_cast<std::uint8_t>(dock) + 1);
  shared.position_prefs.set(prefs);
  shared.last_dock_change.set(now);
}

}  // namespace quorvel

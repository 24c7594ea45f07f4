#pragma once
// Drag docking: the screen edge nearest the pointer picks the dock.
#include <chrono>
#include <cstdint>
#include <optional>

#include "app/shared.hpp"
#include "position/geometry.hpp"

namespace quorvel {

// The size the taskbar must have room for before the bottom edge stands for it.
inline constexpr std::int32_t kDragGapWidth = 220;
inline constexpr std::int32_t kDragGapHeight = 40;

// Distances are measured to the edges of `primary`'s rectangle; the bottom edge is the taskbar
// dock when the taskbar is usable for 220 x 40, the top dock otherwise. Ties go to the earlier of
// top, bottom, left, right.
Dock nearest_edge_dock(std::int32_t x, std::int32_t y, const MonitorGeometry& primary,
                       const std::optional<TaskbarInfo>& taskbar);

// The dock a drag points at with the pointer at (x, y) on `layout`.
Dock drag_dock_at(std::int32_t x, std::int32_t y, const ScreenLayout& layout);

// Ends a dock drag where it stands: the notch keeps the dock it was dragged to, now as the fixed
// mode, and the smart mode's cooldown restarts at `now`. Ending when no drag is under way fixes the
// current dock the same way.
void end_dock_drag(Shared& shared, std::chrono::steady_clock::time_point now);

}  // namespace quorvel

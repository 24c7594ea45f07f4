#pragma once
// Dock geometry: the monitor, the taskbar and where the notch window stands on each dock.
// Physical pixels in i32; differences called saturating stop at the i32 limits, all other sums
// and differences wrap, and halving truncates toward zero.
#include <cstdint>
#include <optional>
#include <span>

#include "app/shared.hpp"
#include "platform/displays.hpp"

namespace quorvel {

struct MonitorGeometry {
  ScreenRect rect;
  ScreenRect work;
  bool operator==(const MonitorGeometry&) const = default;
};

enum class TaskbarEdge : std::uint8_t { Top = 0, Bottom = 1, Left = 2, Right = 3 };

// The occupied parts of a taskbar. Desktop panels do not expose them, so they are absent there
// and the gap search falls back to its estimates.
struct TaskbarContent {
  std::optional<ScreenRect> start;
  std::optional<ScreenRect> tray;
  ScreenRect task_list;
  bool task_list_usable = false;
};

struct TaskbarInfo {
  TaskbarContent content;
  ScreenRect rect;
  bool auto_hide = false;
  TaskbarEdge edge = TaskbarEdge::Bottom;
};

namespace pixels {
std::int32_t wrap(std::int64_t value);
std::int32_t sat(std::int64_t value);
inline std::int32_t sat_sub(std::int32_t a, std::int32_t b) { return sat(std::int64_t{a} - b); }
// round(value) with halves away from zero, clamped to i32; NaN gives 0.
std::int32_t round_to_i32(double value);
}  // namespace pixels

// Used when the monitors cannot be read: 1920 x 1080 with a 40-pixel strip off the bottom.
MonitorGeometry fallback_monitor();
// The primary monitor (the first one when none is marked); the fallback when there are none.
MonitorGeometry primary_monitor(std::span<const DisplayMonitor> monitors);
// The monitor nearest to `window`: the one it overlaps most, else the one whose centre is closest;
// the primary monitor when the window's rectangle is unknown.
MonitorGeometry monitor_for_window(std::span<const DisplayMonitor> monitors, const std::optional<ScreenRect>& window);

// A desktop panel as a taskbar; an auto-hiding panel counts as no taskbar at all.
std::optional<TaskbarInfo> taskbar_from_panel(const std::optional<DesktopPanel>& panel);

const char* taskbar_edge_name(TaskbarEdge edge);  // "top", "bottom", "left", "right"

// The free stretch of the taskbar that can hold an nw x nh notch; nullopt when there is none.
std::optional<ScreenRect> find_taskbar_gap(const TaskbarInfo& taskbar, std::int32_t nw, std::int32_t nh);

// The taskbar exists, does not auto-hide and has a gap for nw x nh.
bool taskbar_usable(const std::optional<TaskbarInfo>& taskbar, std::int32_t nw, std::int32_t nh);

// The notch window's rectangle (W x H) on `dock`, kept on its monitor.
ScreenRect compute_notch_rect_for_dock(Dock dock, const MonitorGeometry& monitor,
                                       const std::optional<TaskbarInfo>& taskbar, std::int32_t W, std::int32_t H,
                                       std::int32_t nw, std::int32_t nh);

}  // namespace quorvel

#pragma once
// The placement engine's decisions: which dock the notch stands on, why, and how that is told
// to the page. Everything here is pure; the tick that measures and applies is in app/.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/shared.hpp"
#include "common/json.hpp"
#include "platform/desktop.hpp"
#include "position/geometry.hpp"

namespace quorvel {

enum class PlacementReason : std::uint8_t {
  Unchanged = 0,
  Manual = 1,
  SmartDesktop = 2,
  SmartMaximized = 3,
  SmartFallback = 4,
  TaskbarUnavailable = 5,
  Snap = 6,
  CooldownHeld = 7,
};
const char* placement_reason_name(PlacementReason reason);

inline constexpr std::uint64_t kDockCooldownMs = 3000;
inline constexpr float kDockSwitchMargin = 20.0f;
inline constexpr std::int32_t kNotchWidth = 248;  // logical pixels
inline constexpr std::int32_t kNotchHeight = 40;


// The foreground window as the engine scores it.
enum class ForegroundKind : std::uint8_t { App, Desktop, Unreadable };
struct ForegroundClass {
  ForegroundKind kind = ForegroundKind::Desktop;
  ScreenRect rect;  // the work area for the desktop
  bool maximized = false;
  bool fullscreen = false;
};

// `own_window` is the notch window's native id when it can be read.
ForegroundClass classify_foreground(const std::optional<ActiveWindowState>& active,
                                    const std::optional<std::uint64_t>& own_window, const MonitorGeometry& monitor);

struct DockCandidate {
  ScreenRect notch;  // the notch's own rectangle on that dock
  float cost = 0.0f;
  Dock dock = Dock::Top;
  bool available = true;
};

struct DockScene {
  MonitorGeometry monitor;
  std::optional<TaskbarInfo> taskbar;
  ForegroundClass foreground;
  std::int32_t nw = 0, nh = 0;  // the notch
  std::int32_t W = 0, H = 0;    // the notch window
};

// Top, taskbar, left, right, in this order; lower cost is better.
std::array<DockCandidate, 4> score_dock_candidates(const DockScene& scene, Dock current);

struct DockDecision {
  Dock dock = Dock::Top;
  PlacementReason reason = PlacementReason::Unchanged;
  bool hidden = false;
};

struct DockInputs {
  DockScene scene;
  PositionPrefs prefs;
  Dock current = Dock::Top;
  bool hovered = false;
  bool dock_dragging = false;
  std::uint64_t age_ms = 0;  // since the last dock change
};

DockDecision decide_dock(const DockInputs& in);

// Where the notch sits in its window on `dock`; the taskbar dock follows the taskbar's edge.
Align dock_align(Dock dock, TaskbarEdge edge);

// The dock status the page receives.
struct DockState {
  Dock dock = Dock::Top;
  Align align = Align::TopCenter;
  TaskbarEdge taskbar_edge = TaskbarEdge::Bottom;
  bool hidden = false;
};
Json serialize_dock_state(const DockState& state);

// The status the position commands answer with: from the stored dock and placement, with the
// edge named by the stored align and never hidden.
DockState stored_dock_state(Dock current, Align align);

// What the position report says of the foreground window.
struct ForegroundLabel {
  std::string name;   // "desktop", "quorvel", the process's file name or the window class
  std::string title;
};

// The "position-debug" payload; keys in sorted order. The candidates are scored again with the
// chosen dock as the current one and the unscaled notch size.
Json position_report(const DockScene& scene, const DockDecision& decision, const ForegroundLabel& label);

}  // namespace quorvel

/*
 * Decides where the notch window stands: picks a monitor for a window, turns a desktop panel into
 * a taskbar, searches a horizontal taskbar for a free stretch between its occupied parts, and
 * places the W x H window on a dock. find_taskbar_gap feeds both taskbar_usable and the Taskbar
 * case of compute_notch_rect_for_dock, so the two agree on whether a gap exists. Sums are widened
 * to i64 and brought back through wrap or sat.
 */
#include "position/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace quorvel {

namespace pixels {

// Keeps the low 32 bits, so 2147483648 becomes -2147483648.
std::int32_t wrap(std::int64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

std::int32_t sat(std::int64_t value) {
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(value, lo, hi));
}

std::int32_t round_to_i32(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);  // halves away from zero
  // The limits are checked on the double, because converting an out-of-range double to int is
  // undefined.
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

}  // namespace pixels

using pixels::sat;
using pixels::sat_sub;
using pixels::wrap;

namespace {

std::int64_t overlap_area(const ScreenRect& a, const ScreenRect& b) {
  const std::int64_t w = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
  const std::int64_t h = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  // Rectangles that only touch or miss each other give 0.
  return w > 0 && h > 0 ? w * h : 0;
}

// Squared, in double: a window rectangle near the i32 limits (frame extents are any client's to
// set) would overflow the squares in i64.
double centre_distance(const ScreenRect& a, const ScreenRect& b) {
  // Edge sums stand for twice each centre; skipping the halving leaves the ordering unchanged.
  const auto dx = static_cast<double>((std::int64_t{a.left} + a.right) - (std::int64_t{b.left} + b.right));
  const auto dy = static_cast<double>((std::int64_t{a.top} + a.bottom) - (std::int64_t{b.top} + b.bottom));
  return dx * dx + dy * dy;
}

struct Span {
  std::int32_t l, r;
};

}  // namespace

MonitorGeometry fallback_monitor() { return {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}; }

MonitorGeometry primary_monitor(std::span<const DisplayMonitor> monitors) {
  if (monitors.empty()) return fallback_monitor();
  // The first monitor marked primary wins.
  for (const DisplayMonitor& m : monitors)
    if (m.primary) return {m.rect, m.work};
  return {monitors.front().rect, monitors.front().work};
}

MonitorGeometry monitor_for_window(std::span<const DisplayMonitor> monitors, const std::optional<ScreenRect>& window) {
  if (!window || monitors.empty()) return primary_monitor(monitors);
  const DisplayMonitor* best = nullptr;
  std::int64_t best_area = 0;
  for (const DisplayMonitor& m : monitors) {
    const std::int64_t area = overlap_area(m.rect, *window);
    // Strict comparison: ties go to the earlier monitor, and a zero overlap is never picked.
    if (area > best_area) best = &m, best_area = area;
  }
  // No overlap at all. The list is not empty here, and each finite distance beats infinity, so
  // best is always set below.
  if (!best) {
    double best_distance = std::numeric_limits<double>::infinity();
    for (const DisplayMonitor& m : monitors) {
      const double d = centre_distance(m.rect, *window);
      if (d < best_distance) best = &m, best_distance = d;
    }
  }
  return {best->rect, best->work};
}

std::optional<TaskbarInfo> taskbar_from_panel(const std::optional<DesktopPanel>& panel) {
  if (!panel || panel->auto_hide) return std::nullopt;
  TaskbarInfo info;
  info.rect = panel->band;
  // The cast relies on the panel's edge numbers matching TaskbarEdge's Top 0, Bottom 1, Left 2,
  // Right 3.
  info.edge = static_cast<TaskbarEdge>(panel->edge);
  return info;
}

const char* taskbar_edge_name(TaskbarEdge edge) {
  switch (edge) {
    case TaskbarEdge::Top: return "top";
    case TaskbarEdge::Bottom: return "bottom";
    case TaskbarEdge::Left: return "left";
    case TaskbarEdge::Right: return "right";
  }
  // Reached only for a value outside the four enumerators.
  return "bottom";
}

std::optional<ScreenRect> find_taskbar_gap(const TaskbarInfo& taskbar, std::int32_t nw, std::int32_t nh) {
  const ScreenRect& t = taskbar.rect;
  if (taskbar.edge == TaskbarEdge::Left || taskbar.edge == TaskbarEdge::Right) {
    // A vertical taskbar loses 80 pixels at each end; only the remaining height is checked against
    // nh.
    const std::int32_t top = wrap(std::int64_t{t.top} + 80);
    const std::int32_t bottom = wrap(std::int64_t{t.bottom} - 80);
    if (wrap(std::int64_t{bottom} - top) >= nh) return ScreenRect{t.left, top, t.right, bottom};
    return std::nullopt;
  }

  const std::int32_t tl = t.left, tr = t.right;
  const std::int32_t tw = sat_sub(tr, tl);
  // twc stays at least 1, so the ratio estimates below never work from a zero or negative width.
  const std::int64_t twc = tw >= 2 ? tw : 1;

  Span start{};
  if (taskbar.content.start) {
    start = {taskbar.content.start->left, taskbar.content.start->right};
  } else {
    // Without a known Start button, it is estimated as a tenth of the width, capped at 260, or 80
    // on narrow bars: 192 for 1920.
    const std::int64_t k = tw >= 800 ? std::min<std::int64_t>(twc / 10, 260) : 80;
    start = {tl, wrap(tl + k)};
  }
  Span tray{};
  if (taskbar.content.tray) {
    tray = {taskbar.content.tray->left, taskbar.content.tray->right};
  } else {
    // The tray estimate is 12 percent capped at 340 once the width reaches about 1167, else 140:
    // 230 for 1920.
    const std::int64_t k = 12 * twc >= 14000 ? std::min<std::int64_t>(12 * twc / 100, 340) : 140;
    tray = {wrap(tr - k), tr};
  }
  const std::int64_t left_reserve = tw >= 720 ? std::min<std::int64_t>(twc / 10, 200) : 72;
  // A Start button beyond the first fifth marks a centred layout.
  const bool start_far = start.l > wrap(tl + twc / 5);

  std::vector<Span> spans;
  spans.reserve(5);
  // Every occupied part is widened by 10 pixels on each side, clipped to the taskbar.
  spans.push_back({std::max(wrap(std::int64_t{start.l} - 10), tl), std::min(wrap(std::int64_t{start.r} + 10), tr)});
  spans.push_back({std::max(wrap(std::int64_t{tray.l} - 10), tl), std::min(wrap(std::int64_t{tray.r} + 10), tr)});
  if (taskbar.content.task_list_usable) {
    const ScreenRect& list = taskbar.content.task_list;
    spans.push_back({std::max(wrap(std::int64_t{list.left} - 8), tl), std::min(wrap(std::int64_t{list.right} + 8), tr)});
    if (start_far) spans.push_back({tl, wrap(tl + left_reserve)});
  } else if (taskbar.content.start && !start_far) {
    // A left-aligned taskbar: the task buttons follow the Start button.
    const std::int64_t k = 42 * twc >= 28000 ? std::min<std::int64_t>(42 * twc / 100, 900) : 280;
    const std::int32_t end = std::min(wrap(start.r + k), sat_sub(tray.l, 8));
    if (end > start.r) spans.push_back({start.l, end});
  } else {
    // A centred taskbar: the buttons sit around the middle, and the left end is kept free.
    const std::int32_t centre = wrap(tl + twc / 2);
    const std::int64_t k = 19 * twc >= 16000 ? std::min<std::int64_t>(19 * twc / 100, 420) : 160;
    spans.push_back({wrap(centre - k), wrap(centre + k)});
    spans.push_back({tl, wrap(tl + left_reserve)});
  }

  std::vector<std::int32_t> cuts{tl, tr};
  cuts.reserve(2 + 2 * spans.size());
  for (const Span& s : spans) {
    cuts.push_back(std::clamp(s.l, std::min(tl, tr), std::max(tl, tr)));
    cuts.push_back(std::clamp(s.r, std::min(tl, tr), std::max(tl, tr)));
  }
  // The taskbar's ends and every span end, sorted without duplicates, bound the candidate
  // stretches.
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

  std::optional<ScreenRect> gap;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    const std::int32_t a = cuts[i], b = cuts[i + 1];
    if (sat_sub(b, a) < nw) continue;
    const bool occupied = std::any_of(spans.begin(), spans.end(), [&](const Span& s) { return s.l < b && s.r > a; });
    // Later stretches overwrite earlier ones, so the rightmost free one wins. On a 1920-wide bar
    // at 0 with no content known, the spans are 0-202, 1680-1920, 596-1324 and 0-192; 202-596 and
    // 1324-1680 are free, and for nw 220 the result is 1324-1680.
    if (!occupied) gap = ScreenRect{a, t.top, b, t.bottom};
  }
  return gap;
}

bool taskbar_usable(const std::optional<TaskbarInfo>& taskbar, std::int32_t nw, std::int32_t nh) {
  return taskbar && !taskbar->auto_hide && find_taskbar_gap(*taskbar, nw, nh).has_value();
}

ScreenRect compute_notch_rect_for_dock(Dock dock, const MonitorGeometry& monitor,
                                       const std::optional<TaskbarInfo>& taskbar, std::int32_t W, std::int32_t H,
                                       std::int32_t nw, std::int32_t nh) {
  const ScreenRect& m = monitor.rect;
  const ScreenRect& w = monitor.work;
  // Centres W across the monitor; side_y centres H in the work area.
  const std::int32_t top_x = wrap(m.left + std::int64_t{wrap(std::int64_t{sat_sub(m.right, m.left)} - W) / 2});
  const std::int32_t side_y = wrap(w.top + std::int64_t{wrap(std::int64_t{sat_sub(w.bottom, w.top)} - H) / 2});
  // The largest x that keeps the window on the monitor, never left of its left edge.
  const std::int32_t max_x = std::max(sat_sub(m.right, W), m.left);

  std::int32_t x = top_x, y = m.top;
  switch (dock) {
    case Dock::Top: break;
    case Dock::Left: x = w.left, y = side_y; break;
    case Dock::Right: x = wrap(std::int64_t{w.right} - W), y = side_y; break;
    case Dock::Taskbar: {
      // Without a taskbar the Taskbar dock keeps the top position.
      if (!taskbar) break;
      const ScreenRect& t = taskbar->rect;
      const std::optional<ScreenRect> gap = find_taskbar_gap(*taskbar, nw, nh);
      if (taskbar->edge == TaskbarEdge::Left || taskbar->edge == TaskbarEdge::Right) {
        const std::int32_t centre = gap ? wrap(gap->top + std::int64_t{sat_sub(gap->bottom, gap->top) / 2})
                                        : wrap(w.top + std::int64_t{sat_sub(w.bottom, w.top) / 2});
        y = wrap(std::int64_t{centre} - H / 2);
        x = taskbar->edge == TaskbarEdge::Left ? t.left : wrap(std::int64_t{t.right} - W);
        break;
      }
      y = taskbar->edge == TaskbarEdge::Top ? t.top : wrap(std::int64_t{t.bottom} - H);
      if (!gap) break;
      // inset is the margin the W-wide window has on each side of the nw-wide notch.
      const std::int32_t inset = wrap(std::int64_t{W} - nw) / 2;
      // Keep the notch 12 pixels inside the end of the gap that lies nearer the taskbar's end.
      const bool more_on_right = wrap(std::int64_t{t.right} - gap->right) > wrap(std::int64_t{gap->left} - t.left);
      // With gap 1324-1680 on a 0-1920 bar, nw 220 and W 300, more lies left of the gap, so target
      // = 1680 - 220 - 40 - 12 = 1408 and the notch ends 12 inside the gap's right end.
      const std::int32_t target = more_on_right ? wrap(std::int64_t{gap->left} - inset + 12)
                                                : wrap(std::int64_t{gap->right} - nw - inset - 12);
      std::int32_t lo = std::max(sat_sub(gap->left, inset), m.left);
      std::int32_t hi = std::min(sat_sub(sat_sub(gap->right, nw), inset), sat_sub(m.right, W));
      // When the gap and monitor leave no room, any x on the monitor is allowed.
      if (lo > hi) lo = m.left, hi = max_x;
      x = std::clamp(target, lo, hi);
      break;
    }
  }
  // A window wider or taller than the monitor ends up at its left or top edge.
  x = std::clamp(x, m.left, max_x);
  y = std::clamp(y, m.top, std::max(sat_sub(m.bottom, H), m.top));
  return {x, y, wrap(std::int64_t{x} + W), wrap(std::int64_t{y} + H)};
}

}  // namespace quorvel

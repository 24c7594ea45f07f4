/*
 * Turns a placement and the page's hit size into pixel rectangles, and decides hover and
 * click-through one tick at a time. hit_rect is the base for the geometry calls:
 * cursor_in_hit_rect tests against it, and hit_input_region and notch_drawn_region shift it into
 * window coordinates, which notch_box and notch_areas then build on. hover_tick reads one
 * HoverInputs and updates the caller's HoverState in place. It reports hover and click-through
 * only when they change. hover_is_steady tells the caller when another tick would change nothing
 * but the counter.
 */
#include "position/hover.hpp"

#include "position/geometry.hpp"

#include <algorithm>

namespace quorvel {

using pixels::round_to_i32;
using pixels::wrap;

// Scales the hit size to physical pixels, pins it to the aligned edge and centres it along that
// edge. Example: placement x 0, width 500 and hit width 276 at scale 1 give hw 276 and centred_x 0
// + (500 - 276) / 2 = 112. Sums are done in 64 bits and wrapped back to 32.
HitRect hit_rect(const Placement& p, double width, double height) {
  const std::int32_t hw = round_to_i32(width * p.scale);
  const std::int32_t hh = round_to_i32(height * p.scale);
  const std::int32_t centred_x = wrap(p.x + std::int64_t{wrap(std::int64_t{p.width} - hw) / 2});
  const std::int32_t centred_y = wrap(p.y + std::int64_t{wrap(std::int64_t{p.height} - hh) / 2});
  switch (p.align) {
    case Align::TopCenter: return {centred_x, p.y, hw, hh};
    case Align::BottomCenter: return {centred_x, wrap(std::int64_t{p.y} + p.height - hh), hw, hh};
    case Align::LeftCenter: return {p.x, centred_y, hw, hh};
    case Align::RightCenter: return {wrap(std::int64_t{p.x} + p.width - hw), centred_y, hw, hh};
  }
  return {centred_x, p.y, hw, hh};
}

bool cursor_in_hit_rect(std::int32_t cx, std::int32_t cy, const Placement& placement, double width, double height) {
  const HitRect r = hit_rect(placement, width, height);
  return r.left <= cx && cx <= wrap(std::int64_t{r.left} + r.width) && r.top <= cy &&
         cy <= wrap(std::int64_t{r.top} + r.height);
}

PixelRect hit_input_region(const Placement& placement, double width, double height) {
  const HitRect r = hit_rect(placement, width, height);
  // Offsets are made relative to the window origin. One pixel is added to each length so the
  // region takes the inclusive far edges that cursor_in_hit_rect accepts.
  return {wrap(std::int64_t{r.left} - placement.x), wrap(std::int64_t{r.top} - placement.y), wrap(r.width + 1LL),
          wrap(r.height + 1LL)};
}

PixelRect notch_drawn_region(const Placement& placement, double width, double height) {
  const HitRect r = hit_rect(placement, width, height);
  const std::int32_t mw = round_to_i32(kHitMarginWidth * placement.scale);
  const std::int32_t mh = round_to_i32(kHitMarginHeight * placement.scale);
  std::int64_t x = std::int64_t{r.left} - placement.x, y = std::int64_t{r.top} - placement.y;
  switch (placement.align) {
    // Steps past the margin on the near side: half the width for a horizontal notch, plus the
    // whole height at the bottom, half the height for a side notch, plus the whole width on the
    // right. With an odd margin, halving leaves the extra pixel on the far side.
    case Align::TopCenter: x += mw / 2; break;
    case Align::BottomCenter: x += mw / 2; y += mh; break;
    case Align::LeftCenter: y += mh / 2; break;
    case Align::RightCenter: x += mw; y += mh / 2; break;
  }
  // Example: hit width 276 at scale 2 is hw 552; minus mw 56 this leaves 496, which is 248 at that
  // scale. A hit size no larger than the margin gives an empty rectangle.
  const std::int64_t w = std::int64_t{r.width} - mw, h = std::int64_t{r.height} - mh;
  if (w <= 0 || h <= 0) return {};
  return {wrap(x), wrap(y), wrap(w), wrap(h)};
}

LogicalBox notch_box(const Placement& placement, const HitSize& hit) {
  const PixelRect r = notch_drawn_region(placement, hit.width, hit.height);
  const double s = placement.scale > 0 ? placement.scale : 1.0;
  return {r.x / s, r.y / s, (static_cast<double>(r.x) + r.width) / s, (static_cast<double>(r.y) + r.height) / s};
}

namespace {

NotchEdge edge_of(Align align) {
  switch (align) {
    case Align::TopCenter: return NotchEdge::Top;
    case Align::BottomCenter: return NotchEdge::Bottom;
    case Align::LeftCenter: return NotchEdge::Left;
    case Align::RightCenter: return NotchEdge::Right;
  }
  return NotchEdge::Top;
}

std::int32_t physical_length(double css, double scale) { return std::max(0, round_to_i32(css * scale)); }

}  // namespace

namespace {

// The outline of a notch whose hit size is width x height (CSS pixels), in the window.
DrawnArea drawn_area(const Placement& placement, double width, double height, const double (&radii)[4],
                     double shoulder) {
  DrawnArea drawn{notch_drawn_region(placement, width, height)};
  if (drawn.box.width > 0) {
    for (std::size_t i = 0; i < drawn.radii.size(); ++i) drawn.radii[i] = physical_length(radii[i], placement.scale);
    drawn.shoulder = physical_length(shoulder, placement.scale);
    drawn.edge = edge_of(placement.align);
  }
  return drawn;
}

}  // namespace

NotchAreas notch_areas(const Placement& placement, const HitSize& hit, const NotchOutline& outline, bool fullscreen) {
  if (fullscreen) return {};
  const DrawnArea drawn = drawn_area(placement, hit.width, hit.height, outline.radii, outline.shoulder);
  // An extent the page left out falls back to the outline drawn from the hit size.
  const auto placed = [&](const std::optional<NotchOutline::Extent>& extent) {
    return extent ? drawn_area(placement, extent->width, extent->height, extent->radii, extent->shoulder) : drawn;
  };
  return {placed(outline.shown), placed(outline.reach), hit_input_region(placement, hit.width, hit.height)};
}

HoverActions hover_tick(HoverState& s, const HoverInputs& in) {
  HoverActions out;
  // The counter wraps at 2^32, which kPeriodicTicks (16) divides, so the periodic cadence survives
  // the wrap.
  ++s.tick;
  out.periodic = s.tick % kPeriodicTicks == 0;

  if (!in.pointer) {
    // Nothing is known of the pointer: hover and click-through stay. The outgoing drag's grace
    // only counts ticks whose button could be read.
    return out;
  }
  const bool inside = cursor_in_hit_rect(in.pointer->x, in.pointer->y, in.placement, in.hit.width, in.hit.height);
  const bool button = in.pointer->left_down;
  s.inside = inside;

  bool drag = false;
  // While the button is held, the drag stays and grace restarts. With the button up, grace counts
  // up: the drag survives 20 such ticks, and on the 21st clear_drag_out is set. It is set again on
  // each later tick while the caller still reports the drag.
  if (in.drag_out_active) {
    if (button) {
      s.grace = 0;
      drag = true;
    } else {
      if (s.grace < 255) ++s.grace;
      drag = s.grace < kDragOutGraceTicks;
      if (!drag) out.clear_drag_out = true;
    }
  } else {
    s.grace = 0;
  }

  // The page ends a dock drag when it sees the button come up; a release it never saw (it went to
  // another window, or the page is busy or gone) must not leave the notch held by the drag.
  if (in.dock_dragging && !button) {
    // The drop point is taken on the first button-up tick only. The end is asked for from the
    // third such tick on. A tick with the button down, or with no dock drag, restarts the count.
    if (s.dock_release == 0) {
      s.drop_x = in.pointer->x;
      s.drop_y = in.pointer->y;
    }
    if (s.dock_release < 255) ++s.dock_release;
    out.end_dock_drag = s.dock_release >= kDockDropTicks;
    out.drop_x = s.drop_x;
    out.drop_y = s.drop_y;
  } else {
    s.dock_release = 0;
  }

  const bool keep = drag || in.files_hovering || (button && inside && !in.dock_dragging);

  if (inside || in.files_hovering) {
    if (s.dwell < 255) ++s.dwell;
  } else {
    s.dwell = 0;
  }

  bool hover;
  // Full screen forces hover off, and a drag or files force it on. An existing hover ends on the
  // first tick outside. A new one needs dwell above 3, that is four ticks in a row inside, unless
  // keep holds.
  if (drag || s.fullscreen) hover = !s.fullscreen;
  else if (in.files_hovering) hover = true;
  else if (s.hover) hover = inside;
  else hover = s.dwell > 3 || keep;
  if (hover != s.hover) {
    s.hover = hover;
    out.hover = hover;
  }

  // Always click-through under full screen, never while keep holds, otherwise exactly when the
  // pointer is outside.
  const bool ignoring = s.fullscreen ? true : keep ? false : !inside;
  if (ignoring != s.ignoring) {
    s.ignoring = ignoring;
    out.ignoring = ignoring;
  }
  return out;
}

bool hover_is_steady(const HoverState& s, const HoverInputs& in) {
  if (in.drag_out_active || in.files_hovering || in.dock_dragging) return false;
  if (s.fullscreen) return true;
  const bool held = in.pointer && in.pointer->left_down;
  return !s.inside && !s.hover && !held;
}

bool is_fullscreen_app(const std::optional<ActiveWindowState>& active, std::uint32_t own_pid,
                       const std::optional<ScreenRect>& monitor) {
  if (!active || active->id == 0 || active->role != WindowRole::Normal) return false;
  // A pid of 0 is never taken as this program's.
  if (active->pid != 0 && active->pid == own_pid) return false;
  if (!active->rect || !monitor) return false;
  if (active->maximized && !active->fullscreen) return false;
  if (active->decorated) return false;
  const ScreenRect& r = *active->rect;
  return r.left <= monitor->left && r.top <= monitor->top && r.right >= monitor->right && r.bottom >= monitor->bottom;
}

}  // namespace quorvel

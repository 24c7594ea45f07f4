#include "shell/notch_outline.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace quorvel {

namespace {

// Float noise must not add or drop a whole pixel where an edge falls on a pixel boundary.
constexpr double kNoise = 1e-6;

// A stretch of one row, in exact coordinates.
struct Span {
  double left, right;
};

// A rectangle with rounded corners: top left, top right, bottom right, bottom left.
struct RoundedRect {
  double x0, y0, x1, y1;
  std::array<double, 4> radii;
};

// A square with the disc of radius `r` around one of its corners (cx, cy) taken away: the concave
// fillet that joins the notch to the screen edge.
struct Fillet {
  double x0, y0, x1, y1;
  double cx, cy, r;
};

// The radii scaled together until the two at the ends of each side fit on it.
std::array<double, 4> fitted(const std::array<std::int32_t, 4>& radii, double width, double height) {
  std::array<double, 4> r{};
  for (std::size_t i = 0; i < 4; ++i) r[i] = std::max(0, radii[i]);
  double f = 1.0;
  auto fit = [&](double side, double a, double b) {
    if (a + b > side) f = std::min(f, side / (a + b));
  };
  fit(width, r[0], r[1]);
  fit(width, r[3], r[2]);
  fit(height, r[0], r[3]);
  fit(height, r[1], r[2]);
  for (double& v : r) v *= f;
  return r;
}

// The height at which row `y` is sampled (its pixels' centres), when that lies in [top, bottom).
std::optional<double> centre_of_row(std::int32_t y, double top, double bottom) {
  const double centre = y + 0.5;
  if (centre < top || centre >= bottom) return std::nullopt;
  return centre;
}

// How far a corner of radius r takes the edge in at `dy` from the corner's centre row.
double corner_inset(double r, double dy) { return dy <= 0 ? 0.0 : r - std::sqrt(std::max(0.0, r * r - dy * dy)); }

std::optional<Span> row_span(const RoundedRect& s, std::int32_t y) {
  const auto t = centre_of_row(y, s.y0, s.y1);
  if (!t) return std::nullopt;
  auto inset = [&](double top_r, double bottom_r) {
    return std::max(corner_inset(top_r, s.y0 + top_r - *t), corner_inset(bottom_r, *t - (s.y1 - bottom_r)));
  };
  return Span{s.x0 + inset(s.radii[0], s.radii[3]), s.x1 - inset(s.radii[1], s.radii[2])};
}

std::optional<Span> row_span(const Fillet& f, std::int32_t y) {
  const auto t = centre_of_row(y, f.y0, f.y1);
  if (!t) return std::nullopt;
  const double dy = std::abs(*t - f.cy);
  if (dy >= f.r) return Span{f.x0, f.x1};
  const double d = std::sqrt(f.r * f.r - dy * dy);
  if (f.cx <= f.x0) return Span{std::max(f.x0, f.cx + d), f.x1};
  return Span{f.x0, std::min(f.x1, f.cx - d)};
}

std::vector<Fillet> shoulders(const PixelRect& box, NotchEdge edge, double s) {
  const double x0 = box.x, y0 = box.y, x1 = static_cast<double>(box.x) + box.width,
               y1 = static_cast<double>(box.y) + box.height;
  switch (edge) {
    case NotchEdge::Top:
      return {{x0 - s, y0, x0, y0 + s, x0 - s, y0 + s, s}, {x1, y0, x1 + s, y0 + s, x1 + s, y0 + s, s}};
    case NotchEdge::Bottom:
      return {{x0 - s, y1 - s, x0, y1, x0 - s, y1 - s, s}, {x1, y1 - s, x1 + s, y1, x1 + s, y1 - s, s}};
    case NotchEdge::Left:
      return {{x0, y0 - s, x0 + s, y0, x0 + s, y0 - s, s}, {x0, y1, x0 + s, y1 + s, x0 + s, y1 + s, s}};
    case NotchEdge::Right:
      return {{x1 - s, y0 - s, x1, y0, x1 - s, y0 - s, s}, {x1 - s, y1, x1, y1 + s, x1 - s, y1 + s, s}};
  }
  return {};
}

// The pixels [first, second) of a row whose centres a span holds, within [0, width).
std::optional<std::pair<std::int32_t, std::int32_t>> pixels(const Span& s, std::int32_t width) {
  const double lo = std::max(std::ceil(s.left - 0.5 - kNoise), 0.0);
  const double hi = std::min(std::ceil(s.right - 0.5 - kNoise), static_cast<double>(width));
  if (lo >= hi) return std::nullopt;
  return std::pair{static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)};
}

}  // namespace

std::vector<PixelRect> outline_rects(const DrawnArea& area, std::int32_t width, std::int32_t height) {
  const PixelRect& box = area.box;
  if (box.width <= 0 || box.height <= 0 || width <= 0 || height <= 0) return {};

  const double x0 = box.x, y0 = box.y, x1 = static_cast<double>(box.x) + box.width,
               y1 = static_cast<double>(box.y) + box.height;
  const RoundedRect body{x0, y0, x1, y1, fitted(area.radii, box.width, box.height)};
  const std::vector<Fillet> fillets =
      area.shoulder > 0 ? shoulders(box, area.edge, area.shoulder) : std::vector<Fillet>{};

  double top = y0, bottom = y1;
  for (const Fillet& f : fillets) top = std::min(top, f.y0), bottom = std::max(bottom, f.y1);
  const auto first_row = static_cast<std::int32_t>(std::max(0.0, std::floor(top)));
  const auto end_row = static_cast<std::int32_t>(std::min<double>(height, std::ceil(bottom)));

  std::vector<PixelRect> out;
  std::vector<std::pair<std::int32_t, std::int32_t>> row, previous;
  std::size_t band_start = 0;  // the first rectangle of the rows that `previous` stands for
  for (std::int32_t y = first_row; y < end_row; ++y) {
    row.clear();
    auto add = [&](const std::optional<Span>& s) {
      if (!s) return;
      if (auto p = pixels(*s, width)) row.push_back(*p);
    };
    add(row_span(body, y));
    for (const Fillet& f : fillets) add(row_span(f, y));
    std::sort(row.begin(), row.end());
    // Stretches that overlap or touch are one.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (kept > 0 && row[i].first <= row[kept - 1].second) {
        row[kept - 1].second = std::max(row[kept - 1].second, row[i].second);
      } else {
        row[kept++] = row[i];
      }
    }
    row.resize(kept);

    if (!row.empty() && row == previous && band_start < out.size() && out.back().y + out.back().height == y) {
      for (std::size_t i = band_start; i < out.size(); ++i) ++out[i].height;
      continue;
    }
    band_start = out.size();
    for (const auto& [lo, hi] : row) out.push_back({lo, y, hi - lo, 1});
    previous = row;
  }
  return out;
}

std::vector<PixelRect> grown_rects(const std::vector<PixelRect>& rects, std::int32_t by, std::int32_t width,
                                   std::int32_t height) {
  std::vector<PixelRect> out;
  out.reserve(rects.size());
  for (const PixelRect& r : rects) {
    if (r.width <= 0 || r.height <= 0) continue;
    const std::int64_t x0 = std::max<std::int64_t>(0, std::int64_t{r.x} - by);
    const std::int64_t y0 = std::max<std::int64_t>(0, std::int64_t{r.y} - by);
    const std::int64_t x1 = std::min<std::int64_t>(width, std::int64_t{r.x} + r.width + by);
    const std::int64_t y1 = std::min<std::int64_t>(height, std::int64_t{r.y} + r.height + by);
    if (x1 <= x0 || y1 <= y0) continue;
    out.push_back({static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
                   static_cast<std::int32_t>(y1 - y0)});
  }
  return out;
}

namespace {
struct Box {
  std::int64_t x0, y0, x1, y1;
};

std::optional<Box> bounding_box(const std::vector<PixelRect>& rects) {
  std::optional<Box> box;
  for (const PixelRect& r : rects) {
    if (r.width <= 0 || r.height <= 0) continue;
    const Box b{r.x, r.y, std::int64_t{r.x} + r.width, std::int64_t{r.y} + r.height};
    box = box ? Box{std::min(box->x0, b.x0), std::min(box->y0, b.y0), std::max(box->x1, b.x1), std::max(box->y1, b.y1)}
              : b;
  }
  return box;
}
}  // namespace

bool shape_shrinks(const std::vector<PixelRect>& before, const std::vector<PixelRect>& after) {
  const std::optional<Box> old_box = bounding_box(before);
  if (!old_box) return false;
  const std::optional<Box> new_box = bounding_box(after);
  return !new_box || old_box->x0 < new_box->x0 || old_box->y0 < new_box->y0 || old_box->x1 > new_box->x1 ||
         old_box->y1 > new_box->y1;
}

}  // namespace quorvel

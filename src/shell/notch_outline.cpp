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

// The band of row `y` inside [top, bottom): nullopt when the row is not part of it.
std::optional<std::pair<double, double>> band(std::int32_t y, double top, double bottom, OutlineCoverage coverage) {
  if (coverage == OutlineCoverage::Centres) {
    const double centre = y + 0.5;
    if (centre < top || centre >= bottom) return std::nullopt;
    return std::pair{centre, centre};
  }
  const double from = std::max<double>(y, top), to = std::min<double>(y + 1.0, bottom);
  if (from >= to) return std::nullopt;
  return std::pair{from, to};
}

// How far a corner of radius r takes the edge in at `dy` from the corner's centre row.
double corner_inset(double r, double dy) { return dy <= 0 ? 0.0 : r - std::sqrt(std::max(0.0, r * r - dy * dy)); }

// Inset of one side at the height of the band where the shape is widest: corners `top_r` and
// `bottom_r` round it.
double side_inset(const RoundedRect& s, double top_r, double bottom_r, std::pair<double, double> b) {
  const double flat_from = s.y0 + top_r, flat_to = s.y1 - bottom_r;
  double t;
  if (b.second <= flat_from) {
    t = b.second;
  } else if (b.first >= flat_to) {
    t = b.first;
  } else {
    return 0.0;
  }
  return std::max(corner_inset(top_r, flat_from - t), corner_inset(bottom_r, t - flat_to));
}

std::optional<Span> row_span(const RoundedRect& s, std::int32_t y, OutlineCoverage coverage) {
  const auto b = band(y, s.y0, s.y1, coverage);
  if (!b) return std::nullopt;
  return Span{s.x0 + side_inset(s, s.radii[0], s.radii[3], *b), s.x1 - side_inset(s, s.radii[1], s.radii[2], *b)};
}

std::optional<Span> row_span(const Fillet& f, std::int32_t y, OutlineCoverage coverage) {
  const auto b = band(y, f.y0, f.y1, coverage);
  if (!b) return std::nullopt;
  // Widest where the band is farthest from the disc's centre row.
  const double dy = std::max(std::abs(b->first - f.cy), std::abs(b->second - f.cy));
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

// The pixels [first, second) of a row that a span keeps, within [0, width).
std::optional<std::pair<std::int32_t, std::int32_t>> pixels(const Span& s, std::int32_t width,
                                                            OutlineCoverage coverage) {
  double lo, hi;
  if (coverage == OutlineCoverage::Centres) {
    lo = std::ceil(s.left - 0.5 - kNoise);
    hi = std::ceil(s.right - 0.5 - kNoise);
  } else {
    lo = std::floor(s.left + kNoise);
    hi = std::ceil(s.right - kNoise);
  }
  lo = std::max(lo, 0.0);
  hi = std::min(hi, static_cast<double>(width));
  if (lo >= hi) return std::nullopt;
  return std::pair{static_cast<std::int32_t>(lo), static_cast<std::int32_t>(hi)};
}

}  // namespace

std::vector<PixelRect> outline_rects(const DrawnArea& area, std::int32_t width, std::int32_t height,
                                     OutlineCoverage coverage) {
  const PixelRect& box = area.box;
  if (box.width <= 0 || box.height <= 0 || width <= 0 || height <= 0) return {};

  const double x0 = box.x, y0 = box.y, x1 = static_cast<double>(box.x) + box.width,
               y1 = static_cast<double>(box.y) + box.height;
  std::vector<RoundedRect> bodies{{x0, y0, x1, y1, fitted(area.radii, box.width, box.height)}};
  if (coverage == OutlineCoverage::Touched && area.shadow > 0) {
    const double o = area.shadow;
    std::array<double, 4> grown = bodies[0].radii;
    for (double& r : grown) r += o;
    bodies.push_back({x0 - o, y0 - o, x1 + o, y1 + o, grown});
  }
  const std::vector<Fillet> fillets =
      area.shoulder > 0 ? shoulders(box, area.edge, area.shoulder) : std::vector<Fillet>{};

  double top = y0, bottom = y1;
  for (const RoundedRect& b : bodies) top = std::min(top, b.y0), bottom = std::max(bottom, b.y1);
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
      if (auto p = pixels(*s, width, coverage)) row.push_back(*p);
    };
    for (const RoundedRect& b : bodies) add(row_span(b, y, coverage));
    for (const Fillet& f : fillets) add(row_span(f, y, coverage));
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

}  // namespace quorvel

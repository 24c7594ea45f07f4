#include "shell/painted_notch.hpp"

#include <algorithm>

namespace quorvel {

namespace {

// The box seen from its edge: `depth` away from the edge, `along` beside it.
struct EdgeView {
  PixelRect box;
  NotchEdge edge;

  std::int32_t depth() const { return vertical() ? box.height : box.width; }
  std::int32_t span() const { return vertical() ? box.width : box.height; }
  bool vertical() const { return edge == NotchEdge::Top || edge == NotchEdge::Bottom; }

  // The window pixel `along` pixels beside the box's start and `d` pixels away from the edge.
  std::pair<std::int32_t, std::int32_t> at(std::int32_t along, std::int32_t d) const {
    switch (edge) {
      case NotchEdge::Top: return {box.x + along, box.y + d};
      case NotchEdge::Bottom: return {box.x + along, box.y + box.height - 1 - d};
      case NotchEdge::Left: return {box.x + d, box.y + along};
      case NotchEdge::Right: return {box.x + box.width - 1 - d, box.y + along};
    }
    return {box.x + along, box.y + d};
  }

  // The part of the box `d` deep from the edge and from `first` to `last` (inclusive) beside it.
  PixelRect part(std::int32_t d, std::int32_t first, std::int32_t last) const {
    const std::int32_t length = last - first + 1;
    switch (edge) {
      case NotchEdge::Top: return {box.x + first, box.y, length, d};
      case NotchEdge::Bottom: return {box.x + first, box.y + box.height - d, length, d};
      case NotchEdge::Left: return {box.x, box.y + first, d, length};
      case NotchEdge::Right: return {box.x + box.width - d, box.y + first, d, length};
    }
    return {};
  }
};

}  // namespace

DrawnArea painted_part(const DrawnArea& area, const PaintedAt& painted) {
  const EdgeView view{area.box, area.edge};
  DrawnArea part = area;
  if (view.depth() <= 0 || view.span() <= 0) return part;
  const auto painted_at = [&](std::int32_t along, std::int32_t d) {
    const auto [x, y] = view.at(along, d);
    return painted(x, y);
  };
  // The deepest line with paint in the middle half (a growing notch is centred on the box's middle).
  const std::int32_t middle_from = view.span() / 4, middle_to = std::max(middle_from + 1, view.span() - view.span() / 4);
  std::int32_t depth = 0;
  for (std::int32_t d = view.depth() - 1; d >= 0 && depth == 0; --d)
    for (std::int32_t along = middle_from; along < middle_to; ++along)
      if (painted_at(along, d)) {
        depth = d + 1;
        break;
      }
  if (depth == 0) {
    part.box = {};
    return part;
  }
  // Across, halfway down: the notch's sides there lie clear of its rounded corners.
  const std::int32_t across = depth / 2;
  std::int32_t first = 0, last = view.span() - 1;
  while (first < last && !painted_at(first, across)) ++first;
  while (last > first && !painted_at(last, across)) --last;
  part.box = view.part(depth, first, last);
  return part;
}

}  // namespace quorvel

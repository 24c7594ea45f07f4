#pragma once
// The notch's outline as the rectangles of an X shape: one row of pixels at a time, rows that
// cover the same pixels joined into one rectangle. Pure.
#include <cstdint>
#include <vector>

#include "platform/window.hpp"

namespace quorvel {

// Which pixels an edge that crosses them keeps.
enum class OutlineCoverage {
  // Those whose centre lies inside: the closest cut where the window shows its pixels as they are
  // (without a compositor an edge pixel shows dark or the desktop, nothing between).
  Centres,
  // Every pixel the outline or the look's shadow touches: a compositor blends the page's soft
  // edges, which a tighter cut would make jagged.
  Touched,
};

// The rectangles (window-relative, within `width` x `height`, in rows from the top and left to
// right in each row) that make up `area`'s outline.
std::vector<PixelRect> outline_rects(const DrawnArea& area, std::int32_t width, std::int32_t height,
                                     OutlineCoverage coverage);

}  // namespace quorvel

#pragma once
// The notch's outline as the rectangles of an X shape: one row of pixels at a time, the pixels
// whose centre lies inside (without a compositor a pixel shows as drawn or not at all, so an edge
// pixel is kept when it is more inside than out), rows that cover the same pixels joined into one
// rectangle. Pure.
#include <cstdint>
#include <vector>

#include "platform/window.hpp"

namespace quorvel {

// The rectangles (window-relative, within `width` x `height`, in rows from the top and left to
// right in each row) that make up `area`'s outline.
std::vector<PixelRect> outline_rects(const DrawnArea& area, std::int32_t width, std::int32_t height);

// `rects` each grown by `by` pixels on every side and kept within `width` x `height`: together
// they cover every pixel within `by` of one of them (in steps along rows and columns). They may
// overlap.
std::vector<PixelRect> grown_rects(const std::vector<PixelRect>& rects, std::int32_t by, std::int32_t width,
                                   std::int32_t height);

// Whether a shape made of `after` leaves out part of what one made of `before` covered, judged by
// their bounding boxes: true when the box of `before` (if any) is not within the box of `after`.
bool shape_shrinks(const std::vector<PixelRect>& before, const std::vector<PixelRect>& after);

}  // namespace quorvel

#pragma once
// How much of the notch a painted frame holds: the part of an outline's box, from the edge the
// notch hangs from, that the frame has painted. Pure.
#include <cstdint>
#include <functional>

#include "platform/window.hpp"

namespace quorvel {

// Whether the frame has painted the window pixel (x, y) (window-relative; inside `area`'s box).
using PaintedAt = std::function<bool(std::int32_t x, std::int32_t y)>;

// `area` with its box cut down to what the frame painted: as deep from the edge as the last line
// across the box's middle half with a painted pixel, and, at half that depth, from the first painted
// pixel to the last. A frame drawn at least as large as `area` gives `area`; one that painted
// nothing there gives an empty box. (A frame still growing towards `area` draws a smaller notch at
// the same anchor: its corners, content and transparent gaps lie within that box.)
DrawnArea painted_part(const DrawnArea& area, const PaintedAt& painted);

}  // namespace quorvel

// How much of the notch a painted frame holds, read from frames painted as the page paints them:
// the notch's outline at some size, anchored at its edge, with transparent gaps in its content.
#include "shell/painted_notch.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/notch_outline.hpp"

namespace quorvel {
namespace {

constexpr std::int32_t kW = 860, kH = 680;

// A window's painted pixels.
struct Frame {
  std::vector<char> bits = std::vector<char>(static_cast<std::size_t>(kW) * kH, 0);
  char& at(std::int32_t x, std::int32_t y) { return bits[static_cast<std::size_t>(y) * kW + x]; }
  bool painted(std::int32_t x, std::int32_t y) const { return bits[static_cast<std::size_t>(y) * kW + x] != 0; }
  void fill(const PixelRect& r, char value) {
    for (std::int32_t y = r.y; y < r.y + r.height; ++y)
      for (std::int32_t x = r.x; x < r.x + r.width; ++x) at(x, y) = value;
  }
  void paint(const DrawnArea& notch) {
    for (const PixelRect& r : outline_rects(notch, kW, kH)) fill(r, 1);
  }
  PaintedAt reader() const {
    return [this](std::int32_t x, std::int32_t y) { return painted(x, y); };
  }
};

// The open panel's outline at each edge of a window, and the same notch part-way grown.
DrawnArea panel(NotchEdge edge) {
  switch (edge) {
    case NotchEdge::Top: return {{0, 0, 860, 628}, {0, 0, 26, 26}, 20, edge};
    case NotchEdge::Bottom: return {{0, 52, 860, 628}, {26, 26, 0, 0}, 0, edge};
    case NotchEdge::Left: return {{0, 100, 400, 480}, {0, 26, 26, 0}, 0, edge};
    case NotchEdge::Right: return {{460, 100, 400, 480}, {26, 0, 0, 26}, 0, edge};
  }
  return {};
}

// `area` grown only `depth` from its edge and `span` across, centred where the notch is.
DrawnArea grown(const DrawnArea& area, std::int32_t depth, std::int32_t span) {
  DrawnArea out = area;
  const PixelRect& b = area.box;
  switch (area.edge) {
    case NotchEdge::Top: out.box = {b.x + (b.width - span) / 2, b.y, span, depth}; break;
    case NotchEdge::Bottom: out.box = {b.x + (b.width - span) / 2, b.y + b.height - depth, span, depth}; break;
    case NotchEdge::Left: out.box = {b.x, b.y + (b.height - span) / 2, depth, span}; break;
    case NotchEdge::Right: out.box = {b.x + b.width - depth, b.y + (b.height - span) / 2, depth, span}; break;
  }
  return out;
}

std::string name(NotchEdge edge) {
  switch (edge) {
    case NotchEdge::Top: return "top";
    case NotchEdge::Bottom: return "bottom";
    case NotchEdge::Left: return "left";
    case NotchEdge::Right: return "right";
  }
  return "?";
}

TEST(PaintedNotch, AFrameStillGrowingGivesTheNotchAsFarAsItIsPaintedAtEveryEdge) {
  for (NotchEdge edge : {NotchEdge::Top, NotchEdge::Bottom, NotchEdge::Left, NotchEdge::Right}) {
    SCOPED_TRACE(name(edge));
    const DrawnArea wanted = panel(edge);
    const DrawnArea mid = grown(wanted, 230, 300);
    Frame frame;
    frame.paint(mid);
    const DrawnArea part = painted_part(wanted, frame.reader());
    EXPECT_EQ(part.box, mid.box);
    EXPECT_EQ(part.edge, edge);
    EXPECT_EQ(part.radii, wanted.radii);
    // The outline cut to it shows nothing the frame left unpainted.
    const PixelRect& b = part.box;
    for (std::int32_t y = b.y; y < b.y + b.height; y += 7)
      for (std::int32_t x = b.x; x < b.x + b.width; x += 7)
        if (!frame.painted(x, y)) {
          // Only the rounded far corners of the box may lie outside the frame's own outline.
          const bool in_a_corner = (x < b.x + 26 || x >= b.x + b.width - 26) && (y < b.y + 26 || y >= b.y + b.height - 26);
          ASSERT_TRUE(in_a_corner) << "unpainted (" << x << ", " << y << ") inside the part";
        }
  }
}

TEST(PaintedNotch, AWholeFrameGivesTheOutlineAsItIsAndAnEmptyOneNothing) {
  for (NotchEdge edge : {NotchEdge::Top, NotchEdge::Bottom, NotchEdge::Left, NotchEdge::Right}) {
    SCOPED_TRACE(name(edge));
    const DrawnArea wanted = panel(edge);
    Frame whole;
    whole.paint(wanted);
    // The content's transparent gaps (between cards, around a list) do not make the notch smaller.
    const PixelRect& b = wanted.box;
    whole.fill({b.x + b.width / 3, b.y + b.height / 3, b.width / 3, b.height / 3}, 0);
    EXPECT_EQ(painted_part(wanted, whole.reader()), wanted);

    // A frame ahead of the outline (already larger) holds all of it too.
    Frame larger;
    larger.fill({0, 0, kW, kH}, 1);
    EXPECT_EQ(painted_part(wanted, larger.reader()), wanted);

    EXPECT_EQ(painted_part(wanted, Frame{}.reader()).box, PixelRect{});
  }
}

TEST(PaintedNotch, TheClosedPillStillOnTheFrameGivesThePillsBox) {
  const DrawnArea wanted = panel(NotchEdge::Top);
  const DrawnArea pill{{298, 0, 264, 40}, {0, 0, 22, 22}, 20, NotchEdge::Top};
  Frame frame;
  frame.paint(pill);
  EXPECT_EQ(painted_part(wanted, frame.reader()).box, pill.box);
}

}  // namespace
}  // namespace quorvel

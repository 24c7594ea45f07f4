// The notch's outline as X shape rectangles, checked pixel by pixel against the geometry itself.
#include "shell/notch_outline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

constexpr std::int32_t kW = 860, kH = 680;

// Which pixels of a window are kept, row by row.
struct Mask {
  std::int32_t width, height;
  std::vector<char> bits = std::vector<char>(static_cast<std::size_t>(width) * height, 0);
  char& at(std::int32_t x, std::int32_t y) { return bits[static_cast<std::size_t>(y) * width + x]; }
  bool operator==(const Mask&) const = default;
};

Mask covered(const std::vector<PixelRect>& rects, std::int32_t width, std::int32_t height) {
  Mask out{width, height};
  for (const PixelRect& r : rects)
    for (std::int32_t y = r.y; y < r.y + r.height; ++y)
      for (std::int32_t x = r.x; x < r.x + r.width; ++x) out.at(x, y) = 1;
  return out;
}

// The outline as a point test, written from its description: the box less the corners' cut-outs
// (radii already fitting their sides), plus the shoulders, which are squares beside the box on its
// screen edge less the disc around their far corner.
bool inside(const DrawnArea& a, double px, double py) {
  const double x0 = a.box.x, y0 = a.box.y, x1 = x0 + a.box.width, y1 = y0 + a.box.height;
  if (px >= x0 && px < x1 && py >= y0 && py < y1) {
    const double r[4] = {double(a.radii[0]), double(a.radii[1]), double(a.radii[2]), double(a.radii[3])};
    const double cx[4] = {x0 + r[0], x1 - r[1], x1 - r[2], x0 + r[3]};
    const double cy[4] = {y0 + r[0], y0 + r[1], y1 - r[2], y1 - r[3]};
    for (int i = 0; i < 4; ++i) {
      const bool in_corner = (i == 0 || i == 3 ? px < cx[i] : px > cx[i]) && (i < 2 ? py < cy[i] : py > cy[i]);
      if (in_corner && std::hypot(px - cx[i], py - cy[i]) > r[i]) return false;
    }
    return true;
  }
  const double s = a.shoulder;
  if (s <= 0) return false;
  auto fillet = [&](double sx, double sy, double cx, double cy) {
    return px >= sx && px < sx + s && py >= sy && py < sy + s && std::hypot(px - cx, py - cy) >= s;
  };
  switch (a.edge) {
    case NotchEdge::Top: return fillet(x0 - s, y0, x0 - s, y0 + s) || fillet(x1, y0, x1 + s, y0 + s);
    case NotchEdge::Bottom: return fillet(x0 - s, y1 - s, x0 - s, y1 - s) || fillet(x1, y1 - s, x1 + s, y1 - s);
    case NotchEdge::Left: return fillet(x0, y0 - s, x0 + s, y0 - s) || fillet(x0, y1, x0 + s, y1 + s);
    case NotchEdge::Right: return fillet(x1 - s, y0 - s, x1 - s, y0 - s) || fillet(x1 - s, y1, x1 - s, y1 + s);
  }
  return false;
}

struct Case {
  std::string name;
  DrawnArea area;                        // radii that fit their sides, so the point test needs no fitting
  std::int32_t width = kW, height = kH;  // the window's
};

Mask by_centres(const Case& c) {
  Mask out{c.width, c.height};
  for (std::int32_t y = 0; y < c.height; ++y)
    for (std::int32_t x = 0; x < c.width; ++x) out.at(x, y) = inside(c.area, x + 0.5, y + 0.5);
  return out;
}

// The shapes the looks draw: pills and panels (small ones: the rows between the corners are all
// alike) on each dock, with and without shoulders, at scale 1 and 2, and shoulders cut off by the
// window's edges.
const Case kCases[] = {
    {"top pill with shoulders", {{298, 0, 264, 40}, {0, 0, 22, 22}, 20, NotchEdge::Top}},
    {"top pill with shoulders, corners to its height", {{298, 0, 264, 40}, {0, 0, 40, 40}, 20, NotchEdge::Top}},
    {"panel at the window's width: shoulders outside",
     {{0, 0, 300, 200}, {0, 0, 26, 26}, 20, NotchEdge::Top},
     300,
     240},
    {"narrower panel: shoulders beside it", {{40, 0, 220, 160}, {0, 0, 26, 26}, 20, NotchEdge::Top}, 300, 240},
    {"bottom taskbar pill, round all round", {{314, 640, 232, 40}, {20, 20, 20, 20}, 0, NotchEdge::Bottom}},
    {"bottom pill with shoulders", {{314, 640, 232, 40}, {40, 40, 0, 0}, 20, NotchEdge::Bottom}},
    {"left pill", {{0, 208, 40, 264}, {20, 20, 20, 20}, 0, NotchEdge::Left}},
    {"left pill with shoulders", {{0, 208, 40, 264}, {0, 40, 40, 0}, 20, NotchEdge::Left}},
    {"right panel with shoulders", {{0, 26, 300, 200}, {26, 0, 0, 26}, 20, NotchEdge::Right}, 300, 252},
    {"scale 2 pill", {{166, 0, 528, 80}, {0, 0, 80, 80}, 40, NotchEdge::Top}},
    {"odd radii", {{100, 50, 301, 77}, {3, 17, 38, 1}, 0, NotchEdge::Top}},
};

TEST(NotchOutline, CentresCoverExactlyThePixelsWhoseCentreIsInside) {
  for (const Case& c : kCases) {
    const auto rects = outline_rects(c.area, c.width, c.height);
    EXPECT_TRUE(covered(rects, c.width, c.height) == by_centres(c)) << c.name;
  }
}

TEST(NotchOutline, RowsThatMatchAreOneRectangleAndRectanglesAreBandedWithinTheWindow) {
  EXPECT_EQ(outline_rects({{298, 0, 264, 40}}, kW, kH), (std::vector<PixelRect>{{298, 0, 264, 40}}));
  for (const Case& c : kCases) {
    const auto rects = outline_rects(c.area, c.width, c.height);
    // A band for each row that differs from the one above, at most; in rows from the top, left to
    // right.
    std::set<std::int32_t> starts;
    for (std::size_t i = 0; i < rects.size(); ++i) {
      const PixelRect& r = rects[i];
      EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= c.width &&
                  r.y + r.height <= c.height)
          << c.name;
      starts.insert(r.y);
      if (i > 0) {
        const PixelRect& p = rects[i - 1];
        EXPECT_TRUE(p.y < r.y ? p.y + p.height <= r.y : p.y == r.y && p.height == r.height && p.x + p.width < r.x)
            << c.name << ": rectangle " << i;
      }
    }
    const std::int32_t rounded_rows = std::max(c.area.radii[0], c.area.radii[1]) +
                                      std::max(c.area.radii[2], c.area.radii[3]) + 2 * c.area.shoulder + 1;
    EXPECT_LE(starts.size(), static_cast<std::size_t>(rounded_rows)) << c.name;
  }
}

TEST(NotchOutline, RadiiThatOverlapShrinkTogetherAsInAStylesheet) {
  // A pill asks for 999 on its lower corners: they shrink to the height, 40, as the page draws
  // them.
  const DrawnArea asked{{298, 0, 264, 40}, {0, 0, 999, 999}};
  const DrawnArea drawn{{298, 0, 264, 40}, {0, 0, 40, 40}};
  EXPECT_EQ(outline_rects(asked, kW, kH), outline_rects(drawn, kW, kH));
  EXPECT_EQ(outline_rects({{10, 10, 40, 40}, {-5, -5, -5, -5}}, kW, kH), (std::vector<PixelRect>{{10, 10, 40, 40}}))
      << "a negative radius is a square corner";
}

TEST(NotchOutline, NothingIsDrawnForAnEmptyBoxOrWindow) {
  EXPECT_TRUE(outline_rects({}, kW, kH).empty());
  EXPECT_TRUE(outline_rects({{10, 10, 0, 40}, {}, 20}, kW, kH).empty());
  EXPECT_TRUE(outline_rects({{10, 10, 40, 40}}, 0, 0).empty());
  EXPECT_TRUE(outline_rects({{900, 700, 40, 40}}, kW, kH).empty()) << "outside the window";
}

// Grown for a compositor's soft edges: every pixel within the reach of a kept one along a row, a
// column or both (a square around it), none farther, and nothing outside the window.
TEST(NotchOutline, GrownRectanglesCoverEveryPixelWithinTheirReachAndStayInTheWindow) {
  const std::vector<PixelRect> rects = outline_rects({{298, 0, 264, 40}, {0, 0, 22, 22}, 20}, kW, kH);
  const Mask before = covered(rects, kW, kH);
  const Mask after = covered(grown_rects(rects, 2, kW, kH), kW, kH);
  for (std::int32_t y = 0; y < 50; ++y)
    for (std::int32_t x = 250; x < 610; ++x) {
      bool near = false;
      for (std::int32_t dy = -2; dy <= 2 && !near; ++dy)
        for (std::int32_t dx = -2; dx <= 2 && !near; ++dx)
          near = y + dy >= 0 && y + dy < kH && before.bits[static_cast<std::size_t>(y + dy) * kW + x + dx];
      ASSERT_EQ(after.bits[static_cast<std::size_t>(y) * kW + x] != 0, near) << "at " << x << "," << y;
    }
  EXPECT_EQ(grown_rects({{0, 0, 5, 5}, {855, 675, 5, 5}, {10, 10, 0, 4}}, 3, kW, kH),
            (std::vector<PixelRect>{{0, 0, 8, 8}, {852, 672, 8, 8}}))
      << "kept within the window; an empty rectangle grows into nothing";
}

// A cut that leaves out part of the one before is told apart from one that keeps or grows it.
TEST(NotchOutline, AShapeShrinksWhenItsBoxNoLongerHoldsTheOneBefore) {
  const std::vector<PixelRect> panel = outline_rects({{0, 0, 860, 628}, {}, 26}, kW, kH);
  const std::vector<PixelRect> pill = outline_rects({{298, 0, 264, 40}, {0, 0, 22, 22}, 20}, kW, kH);
  const std::vector<PixelRect> wider_pill = outline_rects({{280, 0, 300, 40}, {0, 0, 22, 22}, 20}, kW, kH);
  struct Cut {
    const char* what;
    std::vector<PixelRect> before, after;
    bool shrinks;
  };
  const Cut cases[] = {
      {"the panel closes to the pill", panel, pill, true},
      {"the pill opens into the panel", pill, panel, false},
      {"the same cut again", pill, pill, false},
      {"the pill grows wider", pill, wider_pill, false},
      {"the pill grows narrower", wider_pill, pill, true},
      {"everything is cut away", pill, {}, true},
      {"a first cut", {}, pill, false},
      {"empty rectangles count for nothing", {{0, 0, 0, 900}, {298, 0, 10, 10}}, {{298, 0, 10, 10}}, false},
  };
  for (const Cut& c : cases) EXPECT_EQ(shape_shrinks(c.before, c.after), c.shrinks) << c.what;
}

}  // namespace
}  // namespace quorvel

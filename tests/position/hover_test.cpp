/*
 * Tests how the notch window's pointer areas are placed and how the per-tick hover state machine
 * behaves. The window sits at (530, 0), 860 x 680, and the alignment decides which edge the notch
 * hugs. Hit tests use screen coordinates; the input, drawn and area rectangles are relative to the
 * window. The Driver keeps one HoverState across calls, so each test plays a sequence of pointer
 * samples and checks what each tick asked for. The file ends with full-screen detection and a
 * check of when the watcher may stop ticking.
 */
#include "position/hover.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quorvel {
namespace {

// Window at (530, 0), 860 x 680, so its horizontal centre is screen x 960 and its vertical centre
// is y 340.
Placement window_at(Align align, double scale = 1.0) {
  Placement p;
  p.scale = scale;
  p.x = 530;
  p.y = 0;
  p.width = 860;
  p.height = 680;
  p.align = align;
  return p;
}

TEST(HitRect, PlacedByAlignWithInclusiveBounds) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    Align align;
    double scale, width, height;
    std::int32_t x, y;
    bool inside;
  };
  // For TopCenter, 248 x 40 is centred on x 960: 960 - 124 = 836 to 1084, and y 0 to 40, both ends
  // inclusive. At scale 2 the size becomes 496 x 80, spanning 712..1208. A 10.5 width rounds to
  // 11, reaching x 965. Negative sizes, including -0.5 rounded to -1, contain nothing.
  const std::vector<Case> cases = {
      {"top-left corner", Align::TopCenter, 1, 248, 40, 836, 0, true},
      {"bottom-right corner is inside", Align::TopCenter, 1, 248, 40, 1084, 40, true},
      {"one past the right", Align::TopCenter, 1, 248, 40, 1085, 40, false},
      {"one below", Align::TopCenter, 1, 248, 40, 900, 41, false},
      {"bottom dock: bottom edge on the window's", Align::BottomCenter, 1, 248, 40, 900, 680, true},
      {"bottom dock: above it", Align::BottomCenter, 1, 248, 40, 900, 639, false},
      {"left dock", Align::LeftCenter, 1, 248, 40, 530, 320, true},
      {"left dock, outside", Align::LeftCenter, 1, 248, 40, 529, 320, false},
      {"right dock", Align::RightCenter, 1, 248, 40, 1390, 360, true},
      {"scaled twice", Align::TopCenter, 2, 248, 40, 712, 80, true},
      {"scaled twice, outside", Align::TopCenter, 2, 248, 40, 711, 80, false},
      {"0 x 0 keeps the anchor", Align::TopCenter, 1, 0, 0, 960, 0, true},
      {"0 x 0 and nothing else", Align::TopCenter, 1, 0, 0, 961, 0, false},
      {"NaN counts as 0", Align::TopCenter, 1, nan, nan, 960, 0, true},
      {"negative width: nothing", Align::TopCenter, 1, -10, 40, 960, 0, false},
      {"half rounds away from zero", Align::TopCenter, 1, 10.5, 40, 965, 0, true},
      {"-0.5 rounds to -1: nothing", Align::TopCenter, 1, -0.5, 40, 960, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cursor_in_hit_rect(c.x, c.y, window_at(c.align, c.scale), c.width, c.height), c.inside) << c.name;
}

// The region is in window coordinates: centre 430 - 124 = 306 and top 680 - 40 = 640. Width and
// height carry +1 so that the inclusive right and bottom pixels are covered.
TEST(HitRect, InputRegionCoversTheInclusiveRectangle) {
  const PixelRect r = hit_input_region(window_at(Align::BottomCenter), 248, 40);
  EXPECT_EQ(r.x, 306);
  EXPECT_EQ(r.y, 640);
  EXPECT_EQ(r.width, 249);
  EXPECT_EQ(r.height, 41);
}

// The page reports the notch's size plus 28 x 14; what is drawn is the notch alone, on the side
// of the window its dock puts it.
TEST(HitRect, DrawnRegionIsTheNotchWithoutThePagesMargin) {
  // Drawn size is (reported - margin) * scale: for top, 292 - 28 = 264 and 54 - 14 = 40, at x 430
  // - 132 = 298. Scaled twice, (888 - 28) * 2 = 1720 and (642 - 14) * 2 = 1256, giving x 430 - 860
  // = -430. A width below the margin, or NaN, draws nothing.
  struct Case {
    const char* name;
    Align align;
    double scale, width, height;
    PixelRect drawn;
  };
  const std::vector<Case> cases = {
      {"top: centred on the top edge", Align::TopCenter, 1, 292, 54, {298, 0, 264, 40}},
      {"bottom: on the bottom edge", Align::BottomCenter, 1, 292, 54, {298, 640, 264, 40}},
      {"left: on the left edge", Align::LeftCenter, 1, 68, 262, {0, 216, 40, 248}},
      {"right: on the right edge", Align::RightCenter, 1, 68, 262, {820, 216, 40, 248}},
      {"open panel, scaled twice", Align::TopCenter, 2, 888, 642, {-430, 0, 1720, 1256}},
      {"smaller than the margin: nothing", Align::TopCenter, 1, 20, 54, {}},
      {"NaN: nothing", Align::TopCenter, 1, std::numeric_limits<double>::quiet_NaN(), 54, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(notch_drawn_region(window_at(c.align, c.scale), c.width, c.height), c.drawn) << c.name;
}

// Runs ticks with the pointer at the given spots, collecting what each tick asked for.
struct Driver {
  // Kept across ticks, so every call continues from what the previous tick left behind.
  HoverState state;
  HoverInputs in;
  Driver() {
    in.placement = window_at(Align::TopCenter);
    in.hit = {248, 40};
  }
  // A press is sampled only on the tick that passes button = true; each later tick without it
  // counts as released.
  HoverActions tick(std::int32_t x, std::int32_t y, bool button = false) {
    in.pointer = PointerState{x, y, button};
    return hover_tick(state, in);
  }
};

// (900, 10) lies inside the top hit rectangle 836..1084 x 0..40; (100, 500) lies outside it.
constexpr std::int32_t kInX = 900, kInY = 10, kOutX = 100, kOutY = 500;

// Entering does not take hover at once, but input is taken from the first tick inside. Hover is
// reported once, on the fourth consecutive tick inside, and is not repeated. One tick outside
// clears it and restores click-through.
TEST(HoverTick, HoverBeginsOnTheFourthTickInsideAndEndsAtOnce) {
  Driver d;
  auto first = d.tick(kInX, kInY);
  EXPECT_EQ(first.ignoring, false);  // input is taken at once
  EXPECT_FALSE(first.hover);
  EXPECT_FALSE(d.tick(kInX, kInY).hover);
  EXPECT_FALSE(d.tick(kInX, kInY).hover);
  EXPECT_EQ(d.tick(kInX, kInY).hover, true);
  EXPECT_FALSE(d.tick(kInX, kInY).hover);  // no repeat

  auto out = d.tick(kOutX, kOutY);
  EXPECT_EQ(out.hover, false);
  EXPECT_EQ(out.ignoring, true);
  EXPECT_FALSE(d.state.hover);
}

// Three ticks inside, then one outside, resets the dwell count, so no hover is ever reported.
TEST(HoverTick, QuickCrossingSendsNothing) {
  Driver d;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(d.tick(kInX, kInY).hover);
    EXPECT_FALSE(d.tick(kOutX, kOutY).hover);
  }
}

// A press inside skips the four-tick dwell, but not while the notch itself is being dragged to
// another dock.
TEST(HoverTick, PressingInsideHoversAtOnceUnlessTheNotchIsDragged) {
  Driver d;
  EXPECT_EQ(d.tick(kInX, kInY, true).hover, true);

  Driver dragging;
  dragging.in.dock_dragging = true;
  EXPECT_FALSE(dragging.tick(kInX, kInY, true).hover);
  // Outside the rectangle a held button keeps nothing while the notch is dragged.
  EXPECT_EQ(dragging.tick(kOutX, kOutY, true).ignoring, true);
}

// Files dragged over the window count as hover even with the pointer away. Hover ends on the first
// tick after they stop.
TEST(HoverTick, FilesOverTheNotchKeepItInteractiveAndHovered) {
  Driver d;
  d.in.files_hovering = true;
  auto out = d.tick(kOutX, kOutY);
  EXPECT_EQ(out.hover, true);
  EXPECT_EQ(out.ignoring, false);
  d.in.files_hovering = false;
  out = d.tick(kOutX, kOutY);
  EXPECT_EQ(out.hover, false);
  EXPECT_EQ(out.ignoring, true);
}

// While an outgoing drag is active, hover holds and click-through stays off. clear_drag_out comes
// only on the 21st consecutive tick with the button up; the press on the 11th tick restarts that
// count from zero.
TEST(HoverTick, OutgoingDragHoldsUntilTheButtonIsUpFor21Ticks) {
  Driver d;
  d.in.drag_out_active = true;
  EXPECT_EQ(d.tick(kOutX, kOutY, true).hover, true);
  // Up for 10 ticks, then down again: the count restarts.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(d.tick(kOutX, kOutY).clear_drag_out);
  d.tick(kOutX, kOutY, true);
  for (int i = 1; i <= 20; ++i) {
    auto out = d.tick(kOutX, kOutY);
    EXPECT_FALSE(out.clear_drag_out) << i;
    EXPECT_FALSE(out.hover) << i;
    EXPECT_FALSE(d.state.ignoring) << i;
  }
  auto last = d.tick(kOutX, kOutY);
  EXPECT_TRUE(last.clear_drag_out);
  EXPECT_EQ(last.hover, false);
  EXPECT_EQ(last.ignoring, true);
}

// A dock drag whose release the page never reported is ended once the button has been up for a
// few ticks in a row; a held button, or a press again, keeps it going.
TEST(HoverTick, ADockDragEndsWhenItsButtonStaysUp) {
  Driver d;
  d.in.dock_dragging = true;
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(d.tick(kOutX, kOutY, true).end_dock_drag) << "held, tick " << i;
  EXPECT_FALSE(d.tick(kOutX, kOutY).end_dock_drag);
  EXPECT_FALSE(d.tick(kOutX, kOutY).end_dock_drag);
  d.tick(kOutX, kOutY, true);
  EXPECT_FALSE(d.tick(kOutX, kOutY).end_dock_drag);
  EXPECT_FALSE(d.tick(kOutX, kOutY).end_dock_drag);
  EXPECT_TRUE(d.tick(kOutX, kOutY).end_dock_drag);

  Driver idle;
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(idle.tick(kOutX, kOutY).end_dock_drag) << "no drag, tick " << i;
}

// Full screen overrides press, file hover and outgoing drag alike, forcing hover off and
// click-through on.
TEST(HoverTick, FullScreenForcesClickThroughAndNoHover) {
  Driver d;
  d.tick(kInX, kInY, true);
  ASSERT_TRUE(d.state.hover);
  ASSERT_FALSE(d.state.ignoring);
  d.state.fullscreen = true;
  d.in.files_hovering = true;
  d.in.drag_out_active = true;
  auto out = d.tick(kInX, kInY, true);
  EXPECT_EQ(out.hover, false);
  EXPECT_EQ(out.ignoring, true);
}

// With no pointer sample, hover and click-through keep their last values and no action is sent.
// The tick counter still advances, so periodic fires when the count, with the first tick as 1, is
// a multiple of 16: at ticks 16 and 32.
TEST(HoverTick, UnreadablePointerChangesNothingButCountsTicks) {
  Driver d;
  d.tick(kInX, kInY);
  d.in.pointer.reset();
  for (int i = 2; i <= 32; ++i) {
    auto out = hover_tick(d.state, d.in);
    EXPECT_FALSE(out.hover || out.ignoring || out.clear_drag_out);
    EXPECT_EQ(out.periodic, i % 16 == 0) << i;
  }
  EXPECT_FALSE(d.state.ignoring);
}

// Only a borderless, non-maximised application window covering the whole monitor counts, where a
// rect larger than the monitor still covers it. Maximised counts only together with the
// full-screen flag. A pid equal to our own (42) is excluded, but pid 0 is not. Desktop and panel
// roles, a missing rect, a missing window or a missing monitor all give false.
TEST(FullScreenTest, OnlyBorderlessApplicationWindowsCoveringTheMonitor) {
  const ScreenRect monitor{0, 0, 1920, 1080};
  ActiveWindowState base;
  base.id = 7;
  base.pid = 300;
  base.rect = monitor;
  auto with = [&](auto change) {
    ActiveWindowState w = base;
    change(w);
    return std::optional<ActiveWindowState>(w);
  };
  struct Case {
    const char* name;
    std::optional<ActiveWindowState> window;
    bool fullscreen;
  };
  const std::vector<Case> cases = {
      {"borderless, covering", base, true},
      {"larger than the monitor", with([](auto& w) { w.rect = ScreenRect{-10, -10, 1930, 1090}; }), true},
      {"pid unknown", with([](auto& w) { w.pid = 0; }), true},
      {"full-screen state with old maximised flags", with([](auto& w) { w.maximized = w.fullscreen = true; }), true},
      {"maximised", with([](auto& w) { w.maximized = true; }), false},
      {"decorated", with([](auto& w) { w.decorated = true; }), false},
      {"short of the monitor", with([](auto& w) { w.rect = ScreenRect{0, 0, 1920, 1079}; }), false},
      {"the desktop", with([](auto& w) { w.role = WindowRole::Desktop; }), false},
      {"a panel", with([](auto& w) { w.role = WindowRole::Panel; }), false},
      {"our own window", with([](auto& w) { w.pid = 42; }), false},
      {"rectangle unreadable", with([](auto& w) { w.rect.reset(); }), false},
      {"no active window", std::nullopt, false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_fullscreen_app(c.window, 42, monitor), c.fullscreen) << c.name;
  EXPECT_FALSE(is_fullscreen_app(base, 42, std::nullopt));
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// The watcher may sleep only when a tick with the same pointer would change nothing: the pointer
// away from the notch with nothing under way, or the notch hidden by a full-screen application.
TEST(HoverTick, SteadyOnlyWhileThePointerIsAwayAndNothingIsUnderWay) {
  // ticks is how many samples are fed before the check: two inside is still dwelling, five inside
  // is hovering. The button value applies to every tick in a case.
  struct Case {
    const char* name;
    std::int32_t x, y;
    bool button, drag_out, files, dock_drag, fullscreen;
    int ticks;
    bool steady;
  };
  // Full screen makes the notch case steady, yet an outgoing drag still needs ticks to finish even
  // then.
  const std::vector<Case> cases = {
      {"away", kOutX, kOutY, false, false, false, false, false, 1, true},
      {"dwelling on the notch", kInX, kInY, false, false, false, false, false, 2, false},
      {"hovering the notch", kInX, kInY, false, false, false, false, false, 5, false},
      {"button held away from the notch", kOutX, kOutY, true, false, false, false, false, 1, false},
      {"outgoing drag, button up", kOutX, kOutY, false, true, false, false, false, 1, false},
      {"files dragged over the window", kOutX, kOutY, false, false, true, false, false, 1, false},
      {"notch dragged to another dock", kOutX, kOutY, false, false, false, true, false, 1, false},
      {"full screen, pointer on the notch", kInX, kInY, true, false, false, false, true, 5, true},
      {"full screen, outgoing drag", kOutX, kOutY, false, true, false, false, true, 1, false},
  };
  for (const Case& c : cases) {
    Driver d;
    d.state.fullscreen = c.fullscreen;
    d.in.drag_out_active = c.drag_out;
    d.in.files_hovering = c.files;
    d.in.dock_dragging = c.dock_drag;
    for (int i = 0; i < c.ticks; ++i) d.tick(c.x, c.y, c.button);
    EXPECT_EQ(hover_is_steady(d.state, d.in), c.steady) << c.name;
  }

  // Hover ends on the first tick away, and with it the need to tick.
  Driver d;
  for (int i = 0; i < 5; ++i) d.tick(kInX, kInY);
  d.tick(kOutX, kOutY);
  EXPECT_TRUE(hover_is_steady(d.state, d.in));
}

// The window takes the pointer over the hit rectangle wherever the pointer is, and nowhere while a
// full-screen application hides the notch.
TEST(HitRect, WindowAreasAreTheNotchAndItsHitRectangleUnlessFullScreen) {
  // The drawn box is the reported 292 x 54 less the 28 x 14 margin, on the bottom edge. The input
  // box covers the whole reported size, inclusive: x 430 - 146 = 284, y 680 - 54 = 626, size 293 x
  // 55. Full screen empties both boxes.
  const Placement bottom = window_at(Align::BottomCenter);
  const NotchAreas shown = notch_areas(bottom, {292, 54}, {}, false);
  EXPECT_EQ(shown.drawn.box, (PixelRect{298, 640, 264, 40}));
  EXPECT_EQ(shown.input, (PixelRect{284, 626, 293, 55}));
  EXPECT_EQ(notch_areas(bottom, {292, 54}, {}, true), NotchAreas{});
}

}  // namespace
}  // namespace quorvel

/*
 * Tests the pure screen-geometry helpers against one 1920 x 1080 monitor whose work area stops at
 * a 40 px bottom taskbar. The helpers covered are pixel rounding and saturation, finding a free
 * stretch on a taskbar, placing the 860 x 680 window for each dock, picking a monitor, and turning
 * a desktop panel into a taskbar. The fixtures build taskbars with measured or unmeasured
 * contents, so each case shows which layout estimate the gap search falls back to. Every
 * expectation is an exact rectangle, so any change in the margins or estimates shows up as a
 * mismatch.
 */
#include "position/geometry.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace quorvel {
namespace {

// Whole screen; kWork below ends where the bottom bar begins, so 1040 is the taskbar's top edge in
// every fixture.
constexpr ScreenRect kScreen{0, 0, 1920, 1080};
constexpr ScreenRect kWork{0, 0, 1920, 1040};
const MonitorGeometry kMonitor{kScreen, kWork};

// Builds a bottom taskbar filling the 40 px strip between the work area and the screen bottom;
// with no content nothing on it is measured.
TaskbarInfo bottom_bar(TaskbarContent content = {}) {
  TaskbarInfo t;
  t.rect = {0, 1040, 1920, 1080};
  t.edge = TaskbarEdge::Bottom;
  t.content = content;
  return t;
}

// A missing rectangle leaves that part unmeasured, which makes the gap search estimate it instead.
TaskbarContent measured(std::optional<ScreenRect> start, std::optional<ScreenRect> tray,
                        std::optional<ScreenRect> task_list) {
  TaskbarContent c;
  c.start = start;
  c.tray = tray;
  // The task list counts as usable only when it was measured; otherwise task_list_usable keeps its
  // default.
  if (task_list) c.task_list = *task_list, c.task_list_usable = true;
  return c;
}

// Horizontal extent l..r inside the bottom taskbar strip, used to give measured parts their
// positions.
ScreenRect band(std::int32_t l, std::int32_t r) { return {l, 1040, r, 1080}; }

// Rounding is half away from zero, NaN gives 0, and out-of-range doubles clamp to the i32 limits.
// sat_sub clamps at the limits, while wrap folds an i64 back into i32 as two's complement: max + 1
// becomes min.
TEST(Pixels, RoundingAndSaturation) {
  EXPECT_EQ(pixels::round_to_i32(10.5), 11);
  EXPECT_EQ(pixels::round_to_i32(-10.5), -11);
  EXPECT_EQ(pixels::round_to_i32(std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(pixels::round_to_i32(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(pixels::round_to_i32(-1e300), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(pixels::sat_sub(std::numeric_limits<std::int32_t>::max(), -5), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(pixels::wrap(std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1),
            std::numeric_limits<std::int32_t>::min());
}

TEST(TaskbarGap, HorizontalTaskbars) {
  struct Case {
    const char* name;
    TaskbarContent content;
    std::int32_t nw;
    std::optional<std::pair<std::int32_t, std::int32_t>> gap;
  };
  // nw is the notch width the gap must hold; 40 is its height, which matches the bar thickness.
  const std::vector<Case> cases = {
      // Between the task buttons (+8) and the tray (-10).
      {"left-aligned, all measured", measured(band(0, 48), band(1700, 1920), band(48, 600)), 248,
       std::pair{608, 1690}},
      // Start far from the left end: the left reserve takes [0, 192]; the gap right of the buttons wins.
      {"centred, all measured", measured(band(700, 748), band(1700, 1920), band(748, 1200)), 248,
       std::pair{1208, 1690}},
      // Start measured near the left end, task buttons unknown: estimated to run 806 px past Start.
      {"left-aligned, buttons estimated", measured(band(0, 48), band(1700, 1920), std::nullopt), 248,
       std::pair{854, 1690}},
      // Nothing measured (desktop panels): start, tray and centred buttons are all estimated.
      {"all estimated", {}, 248, std::pair{1324, 1680}},
      {"no stretch wide enough", {}, 500, std::nullopt},
  };
  // A case without an expected gap must yield none; otherwise the gap must span the full bar
  // height 1040..1080.
  for (const Case& c : cases) {
    auto gap = find_taskbar_gap(bottom_bar(c.content), c.nw, 40);
    if (!c.gap) {
      EXPECT_FALSE(gap) << c.name;
      continue;
    }
    ASSERT_TRUE(gap) << c.name;
    EXPECT_EQ(*gap, (ScreenRect{c.gap->first, 1040, c.gap->second, 1080})) << c.name;
  }
}

// On a vertical bar the gap starts 80 px from the top and ends 80 px before the bottom, so it
// needs a length of at least nh + 160. Bar 0..1040 gives 80..960; bar 0..200 gives exactly
// 80..120, which is 40 px tall; bar 0..199 is too short.
TEST(TaskbarGap, VerticalTaskbarNeedsRoomBeyondBothEnds) {
  struct Case {
    std::int32_t bottom;
    std::optional<ScreenRect> gap;
  };
  const Case cases[] = {
      {1040, ScreenRect{0, 80, 48, 960}},
      {200, ScreenRect{0, 80, 48, 120}},  // exactly nh + 160
      {199, std::nullopt},
  };
  for (const Case& c : cases) {
    TaskbarInfo t;
    t.rect = {0, 0, 48, c.bottom};
    t.edge = TaskbarEdge::Left;
    EXPECT_EQ(find_taskbar_gap(t, 248, 40), c.gap) << c.bottom;
  }
}

// Only an auto-hiding bar or a missing one is refused; a plain bottom bar with nothing measured
// still fits 248 x 40.
TEST(TaskbarGap, UsableOnlyWithoutAutoHide) {
  TaskbarInfo t = bottom_bar();
  EXPECT_TRUE(taskbar_usable(t, 248, 40));
  t.auto_hide = true;
  EXPECT_FALSE(taskbar_usable(t, 248, 40));
  EXPECT_FALSE(taskbar_usable(std::nullopt, 248, 40));
}

// Expected origins for the 860 x 680 window: top centres it, (1920 - 860) / 2 = 530 with y 0. Left
// and right centre it in the 1040-high work area, (1040 - 680) / 2 = 180, and right puts x at 1920
// - 860 = 1060.
TEST(NotchRect, EveryDock) {
  TaskbarInfo left_bar;
  left_bar.rect = {0, 0, 48, 1040};
  left_bar.edge = TaskbarEdge::Left;
  TaskbarInfo right_bar = left_bar;
  right_bar.rect = {1872, 0, 1920, 1040};
  right_bar.edge = TaskbarEdge::Right;
  TaskbarInfo short_bar = left_bar;
  // 190 px is shorter than the 200 a vertical gap needs, so this bar has no gap.
  short_bar.rect = {0, 0, 48, 190};
  TaskbarInfo top_bar = bottom_bar();
  top_bar.rect = {0, 0, 1920, 40};
  top_bar.edge = TaskbarEdge::Top;
  // A wide measured tray: the gap (308, 990) reaches farther from the right end than the left.
  TaskbarInfo wide_tray = bottom_bar(measured(band(0, 48), band(1000, 1920), band(48, 300)));

  struct Case {
    const char* name;
    Dock dock;
    std::optional<TaskbarInfo> taskbar;
    MonitorGeometry monitor;
    std::int32_t nw;
    std::int32_t x, y;
  };
  // A 1000-high work area moves the middle to (1000 - 680) / 2 = 160, which tells the work-area
  // fallback apart from the bar's own centre.
  const MonitorGeometry short_work{kScreen, {0, 0, 1920, 1000}};
  const std::vector<Case> cases = {
      {"top", Dock::Top, std::nullopt, kMonitor, 248, 530, 0},
      {"left", Dock::Left, std::nullopt, kMonitor, 248, 0, 180},
      {"right", Dock::Right, std::nullopt, kMonitor, 248, 1060, 180},
      {"taskbar absent stands as top", Dock::Taskbar, std::nullopt, kMonitor, 248, 530, 0},
      // Gap (1324, 1680): right edge 12 px inside would need x = 1114, pulled back onto the monitor.
      {"bottom taskbar", Dock::Taskbar, bottom_bar(), kMonitor, 248, 1060, 400},
      {"top taskbar", Dock::Taskbar, top_bar, kMonitor, 248, 1060, 0},
      {"left edge 12 px inside the gap", Dock::Taskbar, wide_tray, kMonitor, 248, 14, 400},
      {"no gap: centred at the taskbar", Dock::Taskbar, bottom_bar(), kMonitor, 1000, 530, 400},
      {"left taskbar centred on its gap", Dock::Taskbar, left_bar, kMonitor, 248, 0, 180},
      {"right taskbar", Dock::Taskbar, right_bar, kMonitor, 248, 1060, 180},
      {"short vertical taskbar: work area middle", Dock::Taskbar, short_bar, short_work, 248, 0, 160},
  };
  // Each case must give an 860 x 680 rectangle at the expected origin; a bottom taskbar puts y at
  // 1080 - 680 = 400, so the window's bottom meets the screen bottom.
  for (const Case& c : cases) {
    ScreenRect r = compute_notch_rect_for_dock(c.dock, c.monitor, c.taskbar, 860, 680, c.nw, 40);
    EXPECT_EQ(r, (ScreenRect{c.x, c.y, c.x + 860, c.y + 680})) << c.name;
  }
}

// The window is larger than the 800 x 600 monitor on both axes, so every dock, Taskbar without a
// bar included, pins it to the monitor's top-left corner (100, 50).
TEST(NotchRect, WindowLargerThanItsMonitorStandsAtItsTopLeft) {
  const MonitorGeometry small{{100, 50, 900, 650}, {100, 50, 900, 610}};
  for (Dock dock : {Dock::Top, Dock::Left, Dock::Right, Dock::Taskbar}) {
    ScreenRect r = compute_notch_rect_for_dock(dock, small, std::nullopt, 1720, 1360, 496, 80);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 50);
  }
}

// The second entry carries the primary flag, and primary_monitor picks it even though it is listed
// second. An empty list falls back to a fixed 1920 x 1080 monitor with a 1040-high work area.
TEST(Monitors, PickingTheMonitor) {
  const std::vector<DisplayMonitor> monitors = {
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, false},
      {{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}, true},
  };
  EXPECT_EQ(primary_monitor(monitors).rect.left, 1920);
  EXPECT_EQ(primary_monitor({}), fallback_monitor());
  EXPECT_EQ(fallback_monitor(), (MonitorGeometry{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}));
  // Most overlap wins; off every monitor the nearest centre wins; unknown: the primary.
  EXPECT_EQ(monitor_for_window(monitors, ScreenRect{1400, 0, 2260, 680}).rect.left, 0);
  EXPECT_EQ(monitor_for_window(monitors, ScreenRect{1800, 0, 2660, 680}).rect.left, 1920);
  EXPECT_EQ(monitor_for_window(monitors, ScreenRect{-900, 0, -40, 680}).rect.left, 0);
  EXPECT_EQ(monitor_for_window(monitors, std::nullopt).rect.left, 1920);
  // Far off at the i32 limits (hostile frame extents): still the nearest centre.
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  // The distance arithmetic must not overflow at these extremes: a window far bottom-right
  // resolves to the right monitor, and one far top-left resolves to the left monitor.
  EXPECT_EQ(monitor_for_window(monitors, ScreenRect{kMax - 10, kMax - 10, kMax, kMax}).rect.left, 1920);
  EXPECT_EQ(monitor_for_window(monitors, ScreenRect{kMin, kMin, kMin + 10, kMin + 10}).rect.left, 0);
}

// A visible panel becomes a taskbar on the same edge and band, with nothing measured, so the gap
// search estimates its layout. An auto-hiding panel yields no taskbar at all.
TEST(Monitors, AutoHidingPanelIsNoTaskbar) {
  DesktopPanel panel{{0, 0, 1920, 30}, ScreenEdge::Top, false};
  auto bar = taskbar_from_panel(panel);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->edge, TaskbarEdge::Top);
  EXPECT_EQ(bar->rect, panel.band);
  EXPECT_FALSE(bar->content.start || bar->content.tray || bar->content.task_list_usable);
  panel.auto_hide = true;
  EXPECT_FALSE(taskbar_from_panel(panel));
}

}  // namespace
}  // namespace quorvel

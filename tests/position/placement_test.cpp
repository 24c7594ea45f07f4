/*
 * Tests how the notch chooses its dock from what is in front, using the same 1920 x 1080 monitor
 * and bottom taskbar. classify_foreground turns the active window into a ForegroundClass; that
 * class, the taskbar and the sizes form a scene. score_dock_candidates gives each dock a cost, and
 * decide_dock applies mode, hover, drag, cooldown and margin rules to choose among them. The
 * chosen dock is then checked as JSON, both in dock state and in a position report.
 */
#include "position/placement.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorvel {
namespace {

const MonitorGeometry kMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};

// Only the rect is set, so edge, content and auto_hide keep their defaults.
TaskbarInfo bottom_bar() {
  TaskbarInfo t;
  t.rect = {0, 1040, 1920, 1080};
  return t;
}

ForegroundClass desktop() { return {ForegroundKind::Desktop, kMonitor.work}; }
ForegroundClass app(ScreenRect rect, bool maximized = false, bool fullscreen = false) {
  return {ForegroundKind::App, rect, maximized, fullscreen};
}

// age_ms is the time spent in the current dock, against which the cooldown is measured. The scene
// order is monitor, taskbar, foreground, notch 248 x 40, then window 860 x 680.
DockInputs inputs(ForegroundClass fg, Dock current, std::uint64_t age_ms,
                  std::optional<TaskbarInfo> taskbar = bottom_bar()) {
  DockInputs in;
  in.scene = {kMonitor, taskbar, fg, 248, 40, 860, 680};
  in.current = current;
  in.age_ms = age_ms;
  return in;
}

PositionPrefs mode(PositionMode m, bool move = true) {
  PositionPrefs p;
  p.mode = m;
  p.move_automatically = move;
  return p;
}

// The default own id is 5; passing 9, the active window's id, marks it as the notch window itself,
// which is treated as the desktop.
TEST(ForegroundClass, FromTheActiveWindow) {
  ActiveWindowState w;
  w.id = 9;
  w.rect = ScreenRect{100, 100, 900, 700};
  auto classify = [&](auto change, std::optional<std::uint64_t> own = 5) {
    ActiveWindowState copy = w;
    change(copy);
    return classify_foreground(copy, own, kMonitor);
  };
  const auto same = [](auto&) {};

  EXPECT_EQ(classify(same).kind, ForegroundKind::App);
  EXPECT_EQ(classify(same, 9).kind, ForegroundKind::Desktop);  // the notch window itself
  EXPECT_EQ(classify([](auto& x) { x.role = WindowRole::Panel; }).kind, ForegroundKind::Desktop);
  // A desktop-role window takes the work area as its rect rather than its own.
  EXPECT_EQ(classify([](auto& x) { x.role = WindowRole::Desktop; }).rect, kMonitor.work);
  EXPECT_EQ(classify_foreground(std::nullopt, 5, kMonitor).kind, ForegroundKind::Desktop);
  EXPECT_EQ(classify([](auto& x) { x.rect.reset(); }).kind, ForegroundKind::Unreadable);

  auto zoomed = classify([](auto& x) { x.maximized = true; });
  EXPECT_TRUE(zoomed.maximized);
  EXPECT_FALSE(zoomed.fullscreen);
  // Covering the monitor is full screen and, covering the work area too, maximised.
  auto full = classify([](auto& x) { x.rect = ScreenRect{0, 0, 1920, 1080}, x.fullscreen = x.maximized = true; });
  EXPECT_TRUE(full.fullscreen);
  EXPECT_TRUE(full.maximized);
  // A rect equal to the work area reads as maximised without any flag; it is not full screen,
  // because it stops short of the monitor's bottom.
  auto work = classify([](auto& x) { x.rect = ScreenRect{0, 0, 1920, 1040}; });
  EXPECT_FALSE(work.fullscreen);
  EXPECT_TRUE(work.maximized);
}

TEST(DockScores, BaseCostsByWhatIsInFront) {
  struct Case {
    const char* name;
    ForegroundClass fg;
    std::optional<TaskbarInfo> taskbar;
    float top, taskbar_cost, left, right;
    bool taskbar_available;
  };
  // Column order: top, taskbar, left, right cost, then whether the taskbar can be used. A missing
  // taskbar costs 10000 and is marked unavailable. A full-screen window drops the overlap terms,
  // so it scores below the plain maximised case.
  const std::vector<Case> cases = {
      // The current dock (top) gets -10.
      {"desktop", desktop(), bottom_bar(), -10, 40, 90, 90, true},
      {"unreadable scores like the desktop", {ForegroundKind::Unreadable, {}}, bottom_bar(), -10, 40, 90, 90, true},
      // Covers the top notch and both side notches, not the taskbar one.
      {"ordinary window", app({200, 0, 1700, 900}), bottom_bar(), 48, 40, 102, 102, true},
      {"maximised window", app({0, 0, 1920, 1040}, true), bottom_bar(), 110, 8, 102, 102, true},
      {"full-screen window: no overlap terms", app({0, 0, 1920, 1080}, true, true), bottom_bar(), 70, 8, 90, 90,
       true},
      {"no taskbar", desktop(), std::nullopt, -10, 10000, 90, 90, false},
  };
  // Candidates come back in the fixed order top, taskbar, left, right, and the current dock here
  // is always top.
  for (const Case& c : cases) {
    auto in = inputs(c.fg, Dock::Top, 0, c.taskbar);
    auto got = score_dock_candidates(in.scene, Dock::Top);
    EXPECT_EQ(got[0].cost, c.top) << c.name;
    EXPECT_EQ(got[1].cost, c.taskbar_cost) << c.name;
    EXPECT_EQ(got[1].available, c.taskbar_available) << c.name;
    EXPECT_EQ(got[2].cost, c.left) << c.name;
    EXPECT_EQ(got[3].cost, c.right) << c.name;
  }
}

TEST(DockDecision, SmartModeWithCooldownAndMargin) {
  DesktopPanel hidden_panel;
  TaskbarInfo auto_hiding = bottom_bar();
  auto_hiding.auto_hide = true;
  struct Case {
    const char* name;
    DockInputs in;
    Dock dock;
    PlacementReason reason;
  };
  // Moves under the cooldown wait until age 3000; 2999 still holds. A maximised window moves to
  // the taskbar at once. An 8-point lead (48 against 40) is too small to move. A taskbar that
  // auto-hides or vanishes is left at once, and a maximised window in front sends the notch left.
  // A maximised window while in the Left dock keeps it there, with reason Unchanged.
  const std::vector<Case> cases = {
      {"desktop keeps the top", inputs(desktop(), Dock::Top, 10000), Dock::Top, PlacementReason::Unchanged},
      {"same dock inside the cooldown", inputs(desktop(), Dock::Top, 100), Dock::Top, PlacementReason::CooldownHeld},
      {"maximised window: to the taskbar at once", inputs(app({0, 0, 1920, 1040}, true), Dock::Top, 100),
       Dock::Taskbar, PlacementReason::SmartMaximized},
      {"ordinary window: 48 against 40 is under the margin", inputs(app({200, 0, 1700, 900}), Dock::Top, 10000),
       Dock::Top, PlacementReason::Unchanged},
      {"taskbar starts auto-hiding: leave at once", inputs(desktop(), Dock::Taskbar, 100, auto_hiding), Dock::Top,
       PlacementReason::TaskbarUnavailable},
      {"taskbar gone under a maximised window", inputs(app({0, 0, 1920, 1040}, true), Dock::Taskbar, 100, std::nullopt),
       Dock::Left, PlacementReason::TaskbarUnavailable},
      {"better dock inside the cooldown", inputs(desktop(), Dock::Left, 2999), Dock::Left,
       PlacementReason::CooldownHeld},
      {"better dock inside the cooldown, maximised in front", inputs(app({0, 0, 1920, 1040}, true), Dock::Left, 100),
       Dock::Left, PlacementReason::Unchanged},
      {"better dock after the cooldown", inputs(desktop(), Dock::Left, 3000), Dock::Top,
       PlacementReason::SmartDesktop},
  };
  for (const Case& c : cases) {
    DockInputs in = c.in;
    in.prefs = mode(PositionMode::Smart);
    DockDecision d = decide_dock(in);
    EXPECT_EQ(d.dock, c.dock) << c.name;
    // Reasons are compared by name, so a failure prints readable text.
    EXPECT_EQ(placement_reason_name(d.reason), std::string(placement_reason_name(c.reason))) << c.name;
  }
}

// A manual taskbar mode is honoured with no taskbar present. The pointer on the notch holds the
// current dock, reporting Manual in manual modes and Unchanged in smart mode. Turning off
// automatic moves keeps the dock. While the notch is dragged, the current dock is kept with reason
// Snap, whatever the mode.
TEST(DockDecision, ModesPointerAndDrag) {
  auto in = inputs(desktop(), Dock::Top, 10000, std::nullopt);

  in.prefs = mode(PositionMode::Taskbar);  // taken even without a taskbar
  EXPECT_EQ(decide_dock(in).dock, Dock::Taskbar);
  EXPECT_EQ(decide_dock(in).reason, PlacementReason::Manual);

  in.hovered = true;  // the pointer on the notch holds it in every mode
  EXPECT_EQ(decide_dock(in).dock, Dock::Top);
  EXPECT_EQ(decide_dock(in).reason, PlacementReason::Manual);
  in.current = Dock::Left;
  in.prefs = mode(PositionMode::Smart);
  EXPECT_EQ(decide_dock(in).dock, Dock::Left);
  EXPECT_EQ(decide_dock(in).reason, PlacementReason::Unchanged);
  in.hovered = false;

  in.prefs = mode(PositionMode::Smart, false);
  EXPECT_EQ(decide_dock(in).dock, Dock::Left);
  EXPECT_EQ(decide_dock(in).reason, PlacementReason::Unchanged);

  in.prefs = mode(PositionMode::Right);
  in.dock_dragging = true;
  EXPECT_EQ(decide_dock(in).dock, Dock::Left);
  EXPECT_EQ(decide_dock(in).reason, PlacementReason::Snap);
}

// A full-screen application hides the notch while the decision still names a dock; a plain
// maximised window does not hide it.
TEST(DockDecision, HiddenWhileAFullScreenApplicationIsInFront) {
  auto in = inputs(app({0, 0, 1920, 1080}, true, true), Dock::Top, 100);
  in.prefs = mode(PositionMode::Smart);
  DockDecision d = decide_dock(in);
  EXPECT_TRUE(d.hidden);
  EXPECT_EQ(d.dock, Dock::Taskbar);
  in.scene.foreground = app({0, 0, 1920, 1040}, true);
  EXPECT_FALSE(decide_dock(in).hidden);
}

// The expand direction points away from the docked edge. A taskbar dock takes its alignment from
// the bar's edge, and stored_dock_state reports the dock's own side as taskbarEdge, with hidden
// false.
TEST(DockState, JsonAndAlignment) {
  EXPECT_EQ(dump_compact(serialize_dock_state({Dock::Taskbar, Align::BottomCenter, TaskbarEdge::Bottom, true})),
            R"({"dock":"taskbar","expand":"up","align":"bottom-center","taskbarEdge":"bottom","hidden":true})");
  EXPECT_EQ(dump_compact(serialize_dock_state(stored_dock_state(Dock::Left, Align::LeftCenter))),
            R"({"dock":"left","expand":"right","align":"left-center","taskbarEdge":"left","hidden":false})");
  EXPECT_EQ(dump_compact(serialize_dock_state(stored_dock_state(Dock::Right, Align::RightCenter))),
            R"({"dock":"right","expand":"left","align":"right-center","taskbarEdge":"right","hidden":false})");
  EXPECT_EQ(dock_align(Dock::Taskbar, TaskbarEdge::Top), Align::TopCenter);
  EXPECT_EQ(dock_align(Dock::Taskbar, TaskbarEdge::Left), Align::LeftCenter);
  EXPECT_EQ(dock_align(Dock::Taskbar, TaskbarEdge::Right), Align::RightCenter);
  EXPECT_EQ(dock_align(Dock::Top, TaskbarEdge::Bottom), Align::TopCenter);
}

TEST(PositionReport, SortedKeysAndRescoredCandidates) {
  // in.current is Left, yet the report rescores with the selected dock as current, so top shows
  // -10. Keys come out sorted, and scores print as floating point, such as 90.0.
  auto in = inputs(desktop(), Dock::Left, 10000, std::nullopt);
  // Scored for the report with the chosen dock (top) as the current one.
  Json report = position_report(in.scene, {Dock::Top, PlacementReason::SmartDesktop, false}, {"desktop", ""});
  EXPECT_EQ(dump_compact(report),
            R"({"candidates":[{"available":true,"position":"top","score":-10.0},)"
            R"({"available":false,"position":"taskbar","score":10000.0},)"
            R"({"available":true,"position":"left","score":90.0},{"available":true,"position":"right","score":90.0}],)"
            R"("current":"top","foreground":"desktop","fullscreen":false,"maximized":false,"reason":"SmartDesktop",)"
            R"("selected":"top","taskbar":"bottom","title":""})");
}

}  // namespace
}  // namespace quorvel

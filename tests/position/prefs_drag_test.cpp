/*
 * Checks that position preferences decode from JSON, either as an object with named fields or as a
 * four-element array, and that each refusal gives the exact expected error text. It also checks
 * that nearest_edge_dock picks a dock from a point's distance to the primary monitor's edges. The
 * bottom edge yields the taskbar only when there is one that does not auto-hide.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/command.hpp"
#include "position/drag.hpp"
#include "position/prefs.hpp"

namespace quorvel {
namespace {

// Passes describe_json_value to the decoder, so refusals describe the offending value in the
// wording the expected strings below match.
Result<PositionPrefs> decode(const char* text) {
  return decode_position_prefs(JsonIn::parse(text), describe_json_value);
}

TEST(PositionPrefsDecoding, AcceptedForms) {
  struct Case {
    const char* json;
    PositionMode mode;
    bool move, hide, snap;
  };
  // Object fields may come in any order, and unknown keys such as "extra" are ignored. The array
  // form is positional: mode, moveAutomatically, hideInFullscreen, snapWhenDragged.
  const Case cases[] = {
      {R"({"mode":"smart","moveAutomatically":true,"hideInFullscreen":false,"snapWhenDragged":true})",
       PositionMode::Smart, true, false, true},
      {R"({"snapWhenDragged":false,"mode":"right","hideInFullscreen":true,"moveAutomatically":false,"extra":1})",
       PositionMode::Right, false, true, false},
      {R"(["taskbar",true,true,false])", PositionMode::Taskbar, true, true, false},
      {R"(["left",false,false,true])", PositionMode::Left, false, false, true},
  };
  for (const Case& c : cases) {
    auto prefs = decode(c.json);
    // ASSERT ends the case at the first refusal, so the dereferences below never touch an error
    // result.
    ASSERT_TRUE(prefs) << c.json << ": " << prefs.error();
    EXPECT_EQ(prefs->mode, c.mode) << c.json;
    EXPECT_EQ(prefs->move_automatically, c.move) << c.json;
    EXPECT_EQ(prefs->hide_in_fullscreen, c.hide) << c.json;
    EXPECT_EQ(prefs->snap_when_dragged, c.snap) << c.json;
  }
}

TEST(PositionPrefsDecoding, RefusalsWordForWord) {
  struct Case {
    const char* json;
    const char* error;
  };
  // Mode names match only in lower case, and "bottom" is not a mode. When several fields are
  // missing, the first in declaration order is named: {"hideInFullscreen":false} reports `mode`.
  const Case cases[] = {
      {R"({"mode":"Top","moveAutomatically":true,"hideInFullscreen":false,"snapWhenDragged":true})",
       "unknown variant `Top`, expected one of `smart`, `top`, `taskbar`, `left`, `right`"},
      {R"({"mode":"bottom","moveAutomatically":true,"hideInFullscreen":false,"snapWhenDragged":true})",
       "unknown variant `bottom`, expected one of `smart`, `top`, `taskbar`, `left`, `right`"},
      {R"({"mode":"top","moveAutomatically":true,"hideInFullscreen":false})", "missing field `snapWhenDragged`"},
      {R"({"hideInFullscreen":false})", "missing field `mode`"},
      {R"({"mode":"top"})", "missing field `moveAutomatically`"},
      // A bad value is found before a missing field.
      {R"({"mode":"top","moveAutomatically":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"mode":3,"moveAutomatically":true,"hideInFullscreen":false,"snapWhenDragged":true})",
       "invalid type: integer `3`, expected string or map"},
      {R"("smart")", "invalid type: string \"smart\", expected struct PositionPrefs"},
      {"null", "invalid type: null, expected struct PositionPrefs"},
      {"true", "invalid type: boolean `true`, expected struct PositionPrefs"},
      {R"(["top",true,false])", "invalid length 3, expected struct PositionPrefs with 4 elements"},
      {R"(["top",true,false,true,true])", "invalid length 5, expected struct PositionPrefs with 4 elements"},
      {"[]", "invalid length 0, expected struct PositionPrefs with 4 elements"},
      {R"(["up",true])", "unknown variant `up`, expected one of `smart`, `top`, `taskbar`, `left`, `right`"},
      {R"(["top",true,"no",true])", "invalid type: string \"no\", expected a boolean"},
  };
  for (const Case& c : cases) {
    auto prefs = decode(c.json);
    // error() is read only after the decode is known to have failed.
    ASSERT_FALSE(prefs) << c.json;
    EXPECT_EQ(prefs.error(), c.error) << c.json;
  }
}

TEST(DragDocking, NearestEdgeOfThePrimaryMonitor) {
  const MonitorGeometry primary{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
  TaskbarInfo bar;
  bar.rect = {0, 1040, 1920, 1080};
  TaskbarInfo hiding = bar;
  hiding.auto_hide = true;
  struct Case {
    const char* name;
    std::int32_t x, y;
    std::optional<TaskbarInfo> taskbar;
    Dock dock;
  };
  // For (960, 540) on 1920x1080, top and bottom are each 540 away and left and right 960, so the
  // tie goes to Top. At (960, 1070) the bottom is 10 away, which gives Taskbar only with a visible
  // bar and falls back to Top otherwise.
  const std::vector<Case> cases = {
      {"near the top", 960, 10, bar, Dock::Top},
      {"near the bottom with a usable taskbar", 960, 1070, bar, Dock::Taskbar},
      {"near the bottom, taskbar auto-hides", 960, 1070, hiding, Dock::Top},
      {"near the bottom, no taskbar", 960, 1070, std::nullopt, Dock::Top},
      {"near the left", 5, 500, bar, Dock::Left},
      {"near the right", 1910, 500, bar, Dock::Right},
      {"top and bottom tie: top", 960, 540, bar, Dock::Top},
      // Over a second monitor the primary's edges still count.
      {"right of the primary", 2000, 500, bar, Dock::Right},
  };
  for (const Case& c : cases) EXPECT_EQ(nearest_edge_dock(c.x, c.y, primary, c.taskbar), c.dock) << c.name;

  const MonitorGeometry portrait{{0, 0, 1080, 1920}, {0, 0, 1080, 1920}};
  // On 1080x1920 at (540, 960), left and right are each 540 away while top and bottom are 960, so
  // the tie goes to Left.
  EXPECT_EQ(nearest_edge_dock(540, 960, portrait, std::nullopt), Dock::Left);  // left and right tie
}

}  // namespace
}  // namespace quorvel

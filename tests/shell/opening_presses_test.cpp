#include "shell/opening_presses.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "calendar/manual_clock.hpp"

namespace quorvel {
namespace {

using testing::ManualClock;
using Drag = OpeningPresses::Drag;
using Release = OpeningPresses::Release;

// The pill on the top dock (window-relative logical pixels) and its centre, where the pointer rests.
constexpr LogicalBox kPill{330, 0, 530, 38};
constexpr LogicalPoint kCentre{430, 14};
constexpr double kMargin = OpeningPresses::kPillMargin;
constexpr auto kBoundMs = OpeningPresses::kBound.count();

TEST(OpeningPresses, APressAsThePanelOpensUnderAPointerOnThePill) {
  // The pointer rests on the pill's centre as the opening begins; then it moves through `moves`,
  // `ms` pass (and, with `ended`, the page has the open panel surely on the screen and tells the
  // opening's end), and it presses where it is.
  struct Case {
    const char* name;
    std::vector<LogicalPoint> moves;
    std::int64_t ms;
    bool ended, kept;
  };
  const std::vector<Case> cases = {
      {"at the resting spot, as the opening begins", {}, 0, false, true},
      {"after a move at the same spot", {kCentre}, 0, false, true},
      {"by a pointer still arriving on the pill", {{430, 26}, {432, 14}}, 0, false, true},
      {"at the pill's corner, within the hit margin", {{kPill.right + kMargin, kPill.bottom + kMargin}}, 0, false, true},
      {"at the bound", {}, kBoundMs, false, true},
      {"after the bound, the end never told", {}, kBoundMs + 1, false, false},
      {"once the page has told the end", {}, 200, true, false},
      {"by a pointer that went into the panel", {{430, 200}}, 0, false, false},
      {"by a pointer that went into the panel and came back", {{430, 200}, kCentre}, 0, false, false},
      {"by a pointer just beyond the hit margin", {{kPill.right + kMargin + 1, 14}}, 0, false, false},
  };
  for (const Case& c : cases) {
    ManualClock clock(5000);
    OpeningPresses presses(clock);
    presses.opening_started(kPill, kCentre);
    for (const LogicalPoint& p : c.moves) presses.moved(p, false);
    clock.advance(c.ms);
    if (c.ended) {
      presses.progressed(true);
      presses.opening_ended();
    }
    const LogicalPoint at = c.moves.empty() ? kCentre : c.moves.back();
    EXPECT_EQ(presses.pressed(at, 1), c.kept) << c.name;
    EXPECT_EQ(presses.holds(1), c.kept) << c.name;
    EXPECT_EQ(presses.released(1), c.kept ? Release::Kept : Release::ToPage) << c.name;
  }
}

TEST(OpeningPresses, ABusyPagesOpeningLastsUntilItsFramesAreOnTheScreen) {
  // A busy machine stretches the 0.36 s opening over seconds: the page reports a new size in each
  // slow frame, and ends its transition before its last frames are surely on the screen. Each step
  // is (ms after the previous one, what happens); then the pointer, unmoved, presses.
  enum Step { kDrawn, kDrawnOnScreen, kEndTold };
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, Step>> steps;
    std::int64_t pressed_after;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"still drawn further well past the bound from the start", {{1500, kDrawn}, {1500, kDrawn}}, kBoundMs, true},
      {"the end never told, the bound past the last report", {{1500, kDrawn}, {1500, kDrawn}}, kBoundMs + 1, false},
      {"the end told, the open panel not yet surely on the screen", {{300, kDrawn}, {100, kEndTold}}, 50, true},
      {"the end told, then the open panel surely on the screen", {{300, kDrawn}, {100, kEndTold}, {50, kDrawnOnScreen}},
       0, false},
      {"the open panel surely on the screen, then the end told", {{300, kDrawnOnScreen}, {100, kEndTold}}, 0, false},
      {"surely on the screen mid-way, drawn further, then the end told",
       {{300, kDrawnOnScreen}, {100, kDrawn}, {100, kEndTold}}, 0, true},
      {"the end told, its last frames never reported on the screen", {{300, kDrawn}, {100, kEndTold}}, kBoundMs + 1,
       false},
  };
  for (const Case& c : cases) {
    ManualClock clock(0);
    OpeningPresses presses(clock);
    presses.opening_started(kPill, kCentre);
    for (const auto& [ms, step] : c.steps) {
      clock.advance(ms);
      if (step == kEndTold) {
        presses.opening_ended();
      } else {
        presses.progressed(step == kDrawnOnScreen);
      }
    }
    clock.advance(c.pressed_after);
    EXPECT_EQ(presses.pressed(kCentre, 1), c.kept) << c.name;
  }
  // Reports with no opening under way (the panel resting, or the pill) keep nothing.
  ManualClock clock(0);
  OpeningPresses presses(clock);
  presses.progressed(false);
  EXPECT_FALSE(presses.pressed(kCentre, 1));
}

TEST(OpeningPresses, NothingIsKeptWithoutAPointerOnThePillAsTheOpeningBegins) {
  struct Case {
    const char* name;
    std::optional<LogicalPoint> pointer;
  };
  const std::vector<Case> cases = {
      {"the pointer off the window (an opening from the tray)", std::nullopt},
      {"the pointer below the pill's hit margin", LogicalPoint{430, kPill.bottom + kMargin + 1}},
  };
  for (const Case& c : cases) {
    ManualClock clock(0);
    OpeningPresses presses(clock);
    presses.opening_started(kPill, c.pointer);
    EXPECT_FALSE(presses.pressed(kCentre, 1)) << c.name;
    EXPECT_EQ(presses.released(1), Release::ToPage) << c.name;
  }
  ManualClock clock(0);
  OpeningPresses presses(clock);
  EXPECT_FALSE(presses.pressed(kCentre, 1)) << "no opening";
}

TEST(OpeningPresses, AKeptPressKeepsWhatItsButtonSendsUntilItsReleaseAlone) {
  ManualClock clock(0);
  OpeningPresses presses(clock);
  presses.opening_started(kPill, kCentre);
  ASSERT_TRUE(presses.pressed(kCentre, 1));
  // Its release comes after the opening: it goes with the press.
  clock.advance(kBoundMs * 5);
  presses.opening_ended();
  EXPECT_TRUE(presses.holds(1));  // a double click's event, say
  EXPECT_FALSE(presses.holds(3));
  EXPECT_EQ(presses.released(3), Release::ToPage);
  EXPECT_EQ(presses.released(1), Release::Kept);
  // The next press and release are the user's.
  EXPECT_FALSE(presses.pressed(kCentre, 1));
  EXPECT_EQ(presses.released(1), Release::ToPage);
}

TEST(OpeningPresses, AKeptPressWhoseReleaseNeverCameKeepsNoLaterRelease) {
  ManualClock clock(0);
  OpeningPresses presses(clock);
  presses.opening_started(kPill, kCentre);
  ASSERT_TRUE(presses.pressed(kCentre, 1));
  presses.progressed(true);
  presses.opening_ended();
  // The release went elsewhere (the window was hidden meanwhile); the next press is the user's.
  EXPECT_FALSE(presses.pressed(kCentre, 1));
  EXPECT_FALSE(presses.holds(1));
  EXPECT_EQ(presses.released(1), Release::ToPage);
}

TEST(OpeningPresses, EachOpeningIsJudgedAfresh) {
  ManualClock clock(0);
  OpeningPresses presses(clock);
  presses.opening_started(kPill, kCentre);
  presses.moved({430, 300}, false);
  EXPECT_FALSE(presses.pressed({430, 300}, 1));
  EXPECT_EQ(presses.released(1), Release::ToPage);
  presses.opening_ended();
  clock.advance(kBoundMs * 3);
  presses.opening_started(kPill, kCentre);
  EXPECT_TRUE(presses.pressed(kCentre, 1));
}

TEST(OpeningPresses, TheHostsHoverBeginsTheOpeningThePagesReportGoesOnWith) {
  // The host decides the hover (and begins the opening) first; the page tells its own start later,
  // on a busy machine seconds later. Each step is (ms after the previous one, what happens); then
  // the pointer presses where it last went.
  enum Step { kHovered, kPageStarts, kLeavesThePill, kBackOnThePill, kEndTold, kDrawnOnScreen };
  struct Case {
    const char* name;
    std::vector<std::pair<std::int64_t, Step>> steps;
    bool kept;
  };
  const std::vector<Case> cases = {
      {"before the page has heard of the hover", {{0, kHovered}}, true},
      {"the page never opening, at the bound", {{0, kHovered}, {kBoundMs, kHovered}}, true},
      {"the page never opening, past the bound", {{0, kHovered}, {kBoundMs + 1, kBackOnThePill}}, false},
      {"the page starting late renews the bound", {{0, kHovered}, {1500, kPageStarts}, {1500, kBackOnThePill}}, true},
      {"a pointer that left before the page's start stays gone",
       {{0, kHovered}, {50, kLeavesThePill}, {50, kBackOnThePill}, {400, kPageStarts}}, false},
      {"once the page's opening is over", {{0, kHovered}, {400, kPageStarts}, {400, kEndTold}, {10, kDrawnOnScreen}},
       false},
      {"the next hover after an opening that is over",
       {{0, kHovered}, {400, kPageStarts}, {400, kEndTold}, {10, kDrawnOnScreen}, {500, kHovered}}, true},
  };
  for (const Case& c : cases) {
    ManualClock clock(0);
    OpeningPresses presses(clock);
    LogicalPoint pointer = kCentre;
    for (const auto& [ms, step] : c.steps) {
      clock.advance(ms);
      switch (step) {
        case kHovered: presses.opening_started(kPill, pointer); break;
        case kPageStarts: presses.opening_started(kPill, pointer); break;
        case kLeavesThePill: pointer = {430, 300}; break;
        case kBackOnThePill: pointer = kCentre; break;
        case kEndTold: presses.opening_ended(); break;
        case kDrawnOnScreen: presses.progressed(true); break;
      }
      presses.moved(pointer, false);
    }
    EXPECT_EQ(presses.pressed(pointer, 1), c.kept) << c.name;
  }
}

TEST(OpeningPresses, AKeptPressThatMovesFarEnoughDragsTheNotch) {
  // The pointer presses `button` at the pill's centre as the panel opens (kept) or with no
  // opening under way (the page's), then moves through `moves` (with the primary button held or
  // not), each answered as `drags` says; then the button comes up.
  struct Move {
    LogicalPoint to;
    bool primary_held;
    Drag drag;
  };
  struct Case {
    const char* name;
    bool opening;
    std::uint32_t button;
    std::vector<Move> moves;
    Release release;
  };
  const double t = OpeningPresses::kDragThreshold;
  const std::vector<Case> cases = {
      {"let go where it went down", true, 1, {}, Release::Kept},
      {"moved less than a drag takes", true, 1, {{{430 + 5, 14 + 5}, true, Drag::Idle}}, Release::Kept},
      {"moved as far as a drag takes", true, 1,
       {{{430 + t, 14}, true, Drag::Begins}, {{430 + t, 14}, true, Drag::Moves}}, Release::EndsDrag},
      {"dragged off the pill and the window, far along", true, 1,
       {{{433, 16}, true, Drag::Idle}, {{420, 30}, true, Drag::Begins}, {{200, 300}, true, Drag::Moves},
        {{-900, 500}, true, Drag::Moves}},
       Release::EndsDrag},
      {"its release lost elsewhere (a move without the button)", true, 1,
       {{{430 + t, 14}, false, Drag::Idle}, {{430 + 2 * t, 14}, true, Drag::Idle}}, Release::ToPage},
      {"a press the page took", false, 1, {{{430 + 2 * t, 14}, true, Drag::Idle}}, Release::ToPage},
      {"another button's kept press", true, 3, {{{430 + 2 * t, 14}, true, Drag::Idle}}, Release::Kept},
  };
  for (const Case& c : cases) {
    ManualClock clock(0);
    OpeningPresses presses(clock);
    if (c.opening) presses.opening_started(kPill, kCentre);
    EXPECT_EQ(presses.pressed(kCentre, c.button), c.opening) << c.name;
    for (std::size_t i = 0; i < c.moves.size(); ++i)
      EXPECT_EQ(presses.moved(c.moves[i].to, c.moves[i].primary_held), c.moves[i].drag) << c.name << ", move " << i;
    EXPECT_EQ(presses.released(c.button), c.release) << c.name;
  }
}

TEST(OpeningPresses, ADragOutlivesTheOpeningItBeganIn) {
  ManualClock clock(0);
  OpeningPresses presses(clock);
  presses.opening_started(kPill, kCentre);
  ASSERT_TRUE(presses.pressed(kCentre, 1));
  ASSERT_EQ(presses.moved({430, 40}, true), Drag::Begins);
  // The pointer has left the notch, which closes; seconds pass on the way to the screen's edge.
  presses.progressed(true);
  presses.opening_ended();
  clock.advance(kBoundMs * 3);
  EXPECT_EQ(presses.moved({-600, 400}, true), Drag::Moves);
  EXPECT_EQ(presses.released(1), Release::EndsDrag);
  // What comes next is the user's.
  EXPECT_FALSE(presses.pressed(kCentre, 1));
  EXPECT_EQ(presses.moved({430, 300}, true), Drag::Idle);
  EXPECT_EQ(presses.released(1), Release::ToPage);
}

}  // namespace
}  // namespace quorvel

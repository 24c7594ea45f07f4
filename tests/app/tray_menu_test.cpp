/*
 * Drives the tray menu handler and the second-instance handler against a fake notch window, a
 * recording event sink and three exit callbacks that log their calls into one list. Each test
 * builds a Harness and sets the window's visible and held flags and the shared user_hidden flag.
 * It passes a fresh TrayMenuContext to the handler, then checks the flag, the window's call log,
 * the open-settings payloads and the exit log. The table test covers the window items, and the
 * single tests cover repeated toggles, a held first show, a missing window and the two quit paths.
 */
#include "app/tray_menu.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/fake_notch_window.hpp"
#include "fakes/recording_event_sink.hpp"

namespace quorvel {
namespace {

using testing::FakeNotchWindow;
using testing::RecordingEventSink;

struct Harness {
  // Only the sending end of the pair that MediaChannel::make returns is kept, because the tests
  // read Shared only for its user_hidden flag.
  Shared shared{MediaChannel::make().first, std::chrono::steady_clock::now()};
  std::shared_ptr<FakeNotchWindow> window = std::make_shared<FakeNotchWindow>();
  RecordingEventSink events;
  std::vector<std::string> exits;  // "restore", "request_exit 0", "exit_now" in call order
  // This is what the request_exit callback returns, and when it is false, quit goes on to call
  // exit_now, as the last quit test shows.
  bool loop_takes_exit = true;

  // A new context is built for each handler call, and its lambdas capture this, so every call's
  // exits land in the same list; with_window false passes a null window.
  TrayMenuContext context(bool with_window = true) {
    return TrayMenuContext{
        shared,
        with_window ? window : nullptr,
        events,
        [this] { exits.push_back("restore"); },
        [this](int code) {
          exits.push_back("request_exit " + std::to_string(code));
          return loop_takes_exit;
        },
        [this] { exits.push_back("exit_now"); },
    };
  }
};

struct MenuCase {
  const char* name;
  const char* id;
  bool visible_before;
  bool hidden_flag_before;
  bool visible_after;
  bool hidden_flag_after;
  std::vector<std::string> window_calls;
  std::vector<std::string> open_settings;  // payloads of "open-settings"
};

class TrayMenuTable : public ::testing::TestWithParam<MenuCase> {};

TEST_P(TrayMenuTable, ActsOnWindowFlagAndPage) {
  const MenuCase& c = GetParam();
  Harness h;
  h.window->visible = c.visible_before;
  h.shared.user_hidden = c.hidden_flag_before;

  handle_tray_menu_event(h.context(), c.id);

  EXPECT_EQ(h.window->visible, c.visible_after);
  EXPECT_EQ(h.shared.user_hidden.load(), c.hidden_flag_after);
  // The fake logs its calls in order, so this also checks that show comes before reassert_topmost.
  EXPECT_EQ(h.window->calls, c.window_calls);
  EXPECT_EQ(h.events.payloads("open-settings"), c.open_settings);
  EXPECT_TRUE(h.exits.empty());
}

// Each case's name becomes the test's name. Ids are matched exactly: "Toggle" differs from
// "toggle" only in case and changes nothing, just like the empty id. The "settings" item shows the
// notch and emits one "true" payload even when the notch is already visible.
INSTANTIATE_TEST_SUITE_P(
    Items, TrayMenuTable,
    ::testing::Values(
        MenuCase{"toggle_hides_visible_notch", "toggle", true, false, false, true, {"hide"}, {}},
        MenuCase{"toggle_shows_hidden_notch", "toggle", false, true, true, false, {"show", "reassert_topmost"}, {}},
        MenuCase{"settings_brings_back_hidden_notch", "settings", false, true, true, false,
                 {"show", "reassert_topmost"}, {"true"}},
        MenuCase{"settings_on_visible_notch", "settings", true, false, true, false, {"show", "reassert_topmost"},
                 {"true"}},
        MenuCase{"unknown_id_does_nothing", "Toggle", true, false, true, false, {}, {}},
        MenuCase{"empty_id_does_nothing", "", false, true, false, true, {}, {}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(TrayMenu, ToggleTwiceRestoresTheNotch) {
  Harness h;
  h.window->visible = true;
  handle_tray_menu_event(h.context(), "toggle");
  EXPECT_TRUE(h.shared.user_hidden);
  handle_tray_menu_event(h.context(), "toggle");
  EXPECT_FALSE(h.shared.user_hidden);
  EXPECT_TRUE(h.window->visible);
  EXPECT_EQ(h.window->calls, (std::vector<std::string>{"hide", "show", "reassert_topmost"}));
}

TEST(TrayMenu, ToggleWhileTheFirstShowIsHeldShowsTheNotch) {
  // Before the page's first report the window holds its show back: nothing is on the screen yet,
  // so the toggle asks for the notch, and it stays asked for.
  Harness h;
  h.window->visible = true;
  h.window->held = true;
  handle_tray_menu_event(h.context(), "toggle");
  EXPECT_FALSE(h.shared.user_hidden);
  EXPECT_TRUE(h.window->visible);
  EXPECT_EQ(h.window->calls, (std::vector<std::string>{"show", "reassert_topmost"}));
}

// Both items need the window: with a null one, the user_hidden flag that was set stays set and no
// event is recorded.
TEST(TrayMenu, WithoutWindowToggleAndSettingsDoNothing) {
  for (const char* id : {"toggle", "settings"}) {
    Harness h;
    h.shared.user_hidden = true;
    handle_tray_menu_event(h.context(/*with_window=*/false), id);
    EXPECT_TRUE(h.shared.user_hidden) << id;
    EXPECT_TRUE(h.events.events().empty()) << id;
  }
}

TEST(TrayMenu, QuitRestoresDisplaysThenAsksTheLoopToExitWithZero) {
  Harness h;
  handle_tray_menu_event(h.context(), "quit");
  EXPECT_EQ(h.exits, (std::vector<std::string>{"restore", "request_exit 0"}));
  EXPECT_TRUE(h.window->calls.empty());
}

// When request_exit answers false, exit_now follows it, after the same restore and request as
// before.
TEST(TrayMenu, QuitEndsTheProcessItselfWhenTheLoopCannotTakeTheRequest) {
  Harness h;
  h.loop_takes_exit = false;
  handle_tray_menu_event(h.context(), "quit");
  EXPECT_EQ(h.exits, (std::vector<std::string>{"restore", "request_exit 0", "exit_now"}));
}

TEST(SecondInstance, ShowsHiddenNotchAndClearsUserHiding) {
  Harness h;
  h.window->visible = false;
  h.shared.user_hidden = true;
  // This handler takes a raw pointer rather than the context, so the window is passed with get()
  // here and as nullptr in the next test.
  on_second_instance(h.shared, h.window.get());
  EXPECT_FALSE(h.shared.user_hidden);
  EXPECT_EQ(h.window->calls, (std::vector<std::string>{"show", "reassert_topmost"}));
}

TEST(SecondInstance, WithoutWindowChangesNothing) {
  Harness h;
  h.shared.user_hidden = true;
  on_second_instance(h.shared, nullptr);
  EXPECT_TRUE(h.shared.user_hidden);
}

}  // namespace
}  // namespace quorvel

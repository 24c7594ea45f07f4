// The dock watcher, the hover watcher and the position commands over a scripted screen and a
// fake notch window, with time moved by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ostream>
#include <thread>

#include "app/commands/position.hpp"
#include "app/dispatcher.hpp"
#include "app/keyboard_return.hpp"
#include "app/placement.hpp"
#include "app/watchers.hpp"
#include "fakes/fake_notch_window.hpp"
#include "fakes/recording_event_sink.hpp"
#include "fakes/recording_reply.hpp"
#include "position/position_fakes.hpp"

namespace quorvel {

void PrintTo(const PixelRect& r, std::ostream* os) { *os << r.x << "," << r.y << " " << r.width << "x" << r.height; }

namespace {

using namespace testing;

class HandClock final : public Clock {
 public:
  std::uint64_t unix_ms() const override { return ms; }
  std::chrono::steady_clock::time_point monotonic() const override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(ms));
  }
  std::uint64_t ms = 100000;
};

constexpr const char* kTaskbarState =
    R"({"dock":"taskbar","expand":"up","align":"bottom-center","taskbarEdge":"bottom","hidden":false})";
constexpr const char* kTopState =
    R"({"dock":"top","expand":"down","align":"top-center","taskbarEdge":"bottom","hidden":false})";

ActiveWindowState app_window(std::uint64_t id, ScreenRect rect) {
  ActiveWindowState w;
  w.id = id;
  w.pid = 300;
  w.rect = rect;
  w.decorated = true;
  return w;
}

struct World {
  std::shared_ptr<FakeScene> scene = std::make_shared<FakeScene>();
  std::shared_ptr<FakeNotchWindow> window = std::make_shared<FakeNotchWindow>();
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();
  HandClock clock;
  Ports ports;
  std::shared_ptr<Shared> shared;

  World() {
    window->current = {530, 0, 860, 680};
    window->visible = true;
    ports.clock = &clock;
    ports.events = events;
    ports.window = window;
    ports.displays = std::make_shared<FakeDisplaysConnector>(scene);
    ports.desktop = std::make_shared<FakeDesktopConnector>(scene);
    ports.processes = std::make_shared<FakeProcesses>();
    auto [sender, receiver] = MediaChannel::make();
    shared = std::make_shared<Shared>(std::move(sender), clock.monotonic());
  }

  std::vector<std::string> take_calls() { return std::exchange(window->calls, {}); }

  Answer call(const char* name, const char* args = "{}") {
    Dispatcher dispatcher(*shared, ports);
    auto [reply, log] = recording_reply();
    CommandCall c = json_call(name, args, std::move(reply));
    EXPECT_TRUE(dispatcher.invoke_handler(c));
    return log->wait();
  }
};

TEST(DockWatcher, MaximisedWindowSendsTheNotchToTheTaskbarAndTellsThePage) {
  World w;
  w.scene->active = app_window(7, {0, 0, 1920, 1040});
  w.scene->active->maximized = true;
  DockPositionWatcher watcher(w.ports, w.shared);

  watcher.tick();  // at once, although the cooldown since start has not run out
  EXPECT_EQ(w.take_calls(), (std::vector<std::string>{"set_frame 1060,400 860x680", "show", "reassert_topmost"}));
  EXPECT_EQ(w.shared->current_dock.get(), Dock::Taskbar);
  EXPECT_EQ(w.shared->placement.get().align, Align::BottomCenter);
  EXPECT_EQ(w.events->payloads("dock-changed"), std::vector<std::string>{kTaskbarState});
  const auto report = JsonIn::parse(w.events->payloads("position-debug").at(0));
  EXPECT_EQ(report["reason"], "SmartMaximized");
  EXPECT_EQ(report["foreground"], "firefox-esr");
  EXPECT_EQ(report["title"], "shell");
  EXPECT_EQ(report["maximized"], true);
  EXPECT_EQ(report["selected"], "taskbar");

  // Nothing changed: the window is left alone and the page hears nothing.
  watcher.tick();
  EXPECT_TRUE(w.take_calls().empty());
  EXPECT_EQ(w.events->events().size(), 2u);

  // The window is closed: the top is better by 30, but only once 3000 ms have passed.
  w.scene->active.reset();
  w.clock.ms += 2999;
  watcher.tick();
  EXPECT_EQ(w.shared->current_dock.get(), Dock::Taskbar);
  w.clock.ms += 1;
  watcher.tick();
  EXPECT_EQ(w.shared->current_dock.get(), Dock::Top);
  EXPECT_EQ(w.window->current.x, 530);
  EXPECT_EQ(w.window->current.y, 0);
  EXPECT_EQ(w.events->payloads("dock-changed").back(), kTopState);
  EXPECT_EQ(JsonIn::parse(w.events->payloads("position-debug").back())["foreground"], "desktop");
  EXPECT_EQ(millis_since_last_dock_change(*w.shared), 3000u);
}

// A click into the panel makes the notch the active window (id 42, the fake window's); the window
// the user was in stays the one in front, until it leaves the screen.
TEST(DockWatcher, TheNotchTakingActivationLeavesTheWindowBehindItInFront) {
  World w;
  ActiveWindowState editor = app_window(7, {0, 0, 1920, 1040});
  editor.maximized = true;
  w.scene->active = editor;
  DockPositionWatcher watcher(w.ports, w.shared);
  watcher.tick();
  ASSERT_EQ(w.shared->current_dock.get(), Dock::Taskbar);

  ActiveWindowState notch = app_window(42, {530, 360, 1390, 1040});
  notch.pid = 42;
  w.scene->active = notch;
  w.scene->others = {editor};
  w.clock.ms += 10000;
  watcher.tick();
  EXPECT_EQ(w.shared->current_dock.get(), Dock::Taskbar);
  EXPECT_EQ(w.events->payloads("dock-changed").size(), 1u);

  // The editor is minimised while the notch is active: the desktop is in front.
  w.scene->others.clear();
  watcher.tick();
  EXPECT_EQ(w.shared->current_dock.get(), Dock::Top);
  EXPECT_EQ(JsonIn::parse(w.events->payloads("position-debug").back())["foreground"], "quorvel");
}

TEST(DockWatcher, FullScreenInFrontIsReportedHiddenButTheWindowStaysShown) {
  World w;
  w.scene->active = app_window(9, {0, 0, 1920, 1080});
  w.scene->active->decorated = false;
  w.scene->active->fullscreen = true;
  DockPositionWatcher watcher(w.ports, w.shared);
  watcher.tick();
  EXPECT_EQ(JsonIn::parse(w.events->payloads("dock-changed").at(0))["hidden"], true);
  EXPECT_TRUE(w.window->visible);
}

TEST(DockWatcher, AWindowHiddenBehindTheUsersBackIsShownAgain) {
  World w;
  DockPositionWatcher watcher(w.ports, w.shared);
  watcher.tick();
  w.take_calls();
  w.window->visible = false;
  watcher.tick();
  EXPECT_EQ(w.take_calls(), (std::vector<std::string>{"show", "reassert_topmost"}));
  EXPECT_TRUE(w.events->events().empty());
}

// A loop that takes no more tasks, as while the program shuts down.
class ClosedLoop final : public EventLoop {
 public:
  bool post(std::function<void()>) override { return false; }
};

TEST(DockWatcher, SkipsItsTickWhenTheWindowCannotBeAsked) {
  World w;
  w.ports.loop = std::make_shared<ClosedLoop>();
  w.scene->active = app_window(7, {0, 0, 1920, 1040});
  w.scene->active->maximized = true;
  const Placement before{2.0, 1, 2, 3, 4, Align::LeftCenter, Dock::Left};
  w.shared->placement.set(before);
  DockPositionWatcher watcher(w.ports, w.shared);
  watcher.tick();
  EXPECT_EQ(w.shared->placement.get().x, 1);
  EXPECT_EQ(w.shared->current_dock.get(), Dock::Top);
  EXPECT_TRUE(w.events->events().empty());
  EXPECT_TRUE(w.window->calls.empty());
}

// Runs the window read at once, as the main loop would while the watcher waits for it, and holds
// every later task until the test runs it.
class HoldingLoop final : public EventLoop {
 public:
  bool post(std::function<void()> task) override {
    if (posted_++ == 0)
      task();
    else
      held_.push_back(std::move(task));
    return true;
  }
  // The `count` oldest held tasks, in the order they were posted.
  void run_held(std::size_t count = SIZE_MAX) {
    for (; count > 0 && !held_.empty(); --count) {
      std::function<void()> task = std::move(held_.front());
      held_.erase(held_.begin());
      task();
    }
  }

 private:
  int posted_ = 0;
  std::vector<std::function<void()>> held_;
};

// The page as the shell reaches it: an event sent on the main thread (the test's) arrives at once,
// one sent from another thread is queued on the main loop.
class ShellEventSink final : public EventSink {
 public:
  ShellEventSink(std::shared_ptr<EventLoop> loop, std::shared_ptr<RecordingEventSink> page)
      : loop_(std::move(loop)), page_(std::move(page)) {}
  Status emit(std::string_view name, const Json& payload) override {
    if (std::this_thread::get_id() == main_) return page_->emit(name, payload);
    (void)loop_->post([page = page_, name = std::string(name), payload] { (void)page->emit(name, payload); });
    return {};
  }

 private:
  std::shared_ptr<EventLoop> loop_;
  std::shared_ptr<RecordingEventSink> page_;
  std::thread::id main_ = std::this_thread::get_id();
};

// The dock watcher decides on its own thread and its change reaches the window and the page
// through the main loop; a position command runs on the main thread at once. Whatever part of the
// watcher's change the loop has carried out when the command comes, the page's last word, the
// window's place and the stored dock are the command's, the last decision.
TEST(DockWatcher, APositionCommandAfterTheWatchersDecisionHasTheLastWordWhereverTheLoopStands) {
  constexpr const char* kFixedTop =
      R"({"prefs":{"mode":"top","moveAutomatically":true,"hideInFullscreen":false,"snapWhenDragged":true}})";
  struct Case {
    std::size_t run_before;  // tasks of the watcher's the loop runs before the command
    std::vector<std::string> page_hears;
  };
  const Case cases[] = {
      {0, {kTopState}},  // the page never hears of the taskbar
      {1, {kTaskbarState, kTopState}},
      {SIZE_MAX, {kTaskbarState, kTopState}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tasks run before the command: " + std::to_string(c.run_before));
    World w;
    auto loop = std::make_shared<HoldingLoop>();
    w.ports.loop = loop;
    w.ports.events = std::make_shared<ShellEventSink>(loop, w.events);
    w.window->reports_geometry = true;
    w.scene->active = app_window(7, {0, 0, 1920, 1040});
    w.scene->active->maximized = true;
    DockPositionWatcher watcher(w.ports, w.shared);
    std::thread([&] { watcher.tick(); }).join();
    ASSERT_EQ(w.shared->current_dock.get(), Dock::Taskbar);

    loop->run_held(c.run_before);
    ASSERT_TRUE(w.call("set_position_prefs", kFixedTop).resolved);
    loop->run_held();

    EXPECT_EQ(w.shared->current_dock.get(), Dock::Top);
    EXPECT_EQ(w.events->payloads("dock-changed"), c.page_hears);
    EXPECT_EQ(JsonIn::parse(w.events->payloads("position-debug").back())["selected"], "top");
    EXPECT_EQ(w.window->current, (PixelRect{530, 0, 860, 680}));
  }
}

TEST(DockWatcher, AShowPostedBeforeTheUserHidTheNotchLeavesItHidden) {
  World w;
  auto loop = std::make_shared<HoldingLoop>();
  w.ports.loop = loop;
  w.window->current = {0, 0, 860, 680};  // off its place: the tick moves and shows it
  DockPositionWatcher watcher(w.ports, w.shared);
  watcher.tick();
  // The tray hides the notch on the main thread before the tick's change gets there.
  w.shared->user_hidden = true;
  w.window->visible = false;
  loop->run_held();
  EXPECT_EQ(w.take_calls(), std::vector<std::string>{"set_frame 530,0 860x680"});
  EXPECT_FALSE(w.window->visible);
}

// The watcher's decision can also land inside a position command, after the command decided and
// before it acted: the command carries out the newer decision, and its reply, the page's last word,
// the window and the stored placement all agree with it.
TEST(DockWatcher, ADecisionLandingInsideAPositionCommandIsTheOneCarriedOut) {
  World w;
  auto loop = std::make_shared<HoldingLoop>();
  w.ports.loop = loop;
  w.ports.events = std::make_shared<ShellEventSink>(loop, w.events);
  w.window->reports_geometry = true;
  w.scene->active = app_window(7, {0, 0, 1920, 1040});
  w.scene->active->maximized = true;
  DockPositionWatcher watcher(w.ports, w.shared);
  // The command decides on the taskbar; the maximised window closes and, past the cooldown, the
  // watcher decides on the top before the command has moved the window.
  w.scene->on_title_read = [&] {
    w.scene->active.reset();
    w.clock.ms += 3000;
    std::thread([&] { watcher.tick(); }).join();
  };

  const Answer reply =
      w.call("set_position_prefs",
             R"({"prefs":{"mode":"smart","moveAutomatically":true,"hideInFullscreen":false,"snapWhenDragged":true}})");
  loop->run_held();

  ASSERT_FALSE(w.scene->on_title_read) << "the command never got to acting";
  EXPECT_EQ(w.shared->current_dock.get(), Dock::Top);
  EXPECT_EQ(reply.reply.body,
            R"({"dock":"top","expand":"down","align":"top-center","taskbarEdge":"top","hidden":false})");
  EXPECT_EQ(w.events->payloads("dock-changed"), std::vector<std::string>{kTopState});
  EXPECT_EQ(JsonIn::parse(w.events->payloads("position-debug").back())["reason"], "SmartDesktop");
  EXPECT_EQ(w.window->current, (PixelRect{530, 0, 860, 680}));
  const Placement stored = w.shared->placement.get();
  EXPECT_EQ(stored.align, Align::TopCenter);
  EXPECT_EQ((PixelRect{stored.x, stored.y, stored.width, stored.height}), w.window->current);
}

// Runs every task at once, as an idle main loop would, and counts them.
class CountingLoop final : public EventLoop {
 public:
  bool post(std::function<void()> task) override {
    ++posted;
    task();
    return true;
  }
  int posted = 0;
};

TEST(DockWatcher, AWindowThatReportsItsChangesIsReadWithoutAskingTheMainThread) {
  World w;
  auto loop = std::make_shared<CountingLoop>();
  w.ports.loop = loop;
  w.window->reports_geometry = true;
  DockPositionWatcher watcher(w.ports, w.shared);
  watcher.tick();
  EXPECT_EQ(loop->posted, 1) << "the first read goes through the loop";
  for (int i = 0; i < 5; ++i) watcher.tick();
  EXPECT_EQ(loop->posted, 1) << "later reads take the kept copy";
  EXPECT_TRUE(w.take_calls().empty());

  // Moved off its place by someone else: the window reports it and the next tick puts it back.
  w.window->current = {0, 0, 860, 680};
  w.window->report_geometry();
  watcher.tick();
  EXPECT_EQ(w.take_calls(), (std::vector<std::string>{"set_frame 530,0 860x680", "show", "reassert_topmost"}));
  watcher.tick();
  EXPECT_TRUE(w.take_calls().empty()) << "the copy follows the window's own move";

  // Hidden behind the program's back: reported, then shown again.
  w.window->visible = false;
  w.window->report_geometry();
  watcher.tick();
  EXPECT_EQ(w.take_calls(), (std::vector<std::string>{"show", "reassert_topmost"}));
}

TEST(DockWatcher, HiddenByTheUserIsMovedButNotShownOrRaised) {
  World w;
  w.shared->user_hidden = true;
  w.window->current = {0, 0, 860, 680};
  DockPositionWatcher watcher(w.ports, w.shared);
  watcher.tick();
  EXPECT_EQ(w.take_calls(), std::vector<std::string>{"set_frame 530,0 860x680"});
}

// The window takes the pointer over the notch's hit rectangle wherever the pointer is, so the
// pointer coming onto the notch changes nothing on the window; hover begins after the dwell.
TEST(HoverWatcher, TakesThePointerOverTheNotchAloneAndHoversAfterTheDwell) {
  World w;
  NotchHoverWatcher watcher(w.ports, w.shared);
  w.shared->placement.set({1.0, 530, 0, 860, 680, Align::TopCenter, Dock::Top});

  w.scene->pointer = PointerState{100, 900, false};
  watcher.tick();
  EXPECT_EQ(w.take_calls(), std::vector<std::string>{"input_region rect"});
  EXPECT_EQ(w.window->input, (PixelRect{306, 0, 249, 41}));

  w.scene->pointer = PointerState{900, 10, false};
  for (int i = 1; i <= 3; ++i) watcher.tick();
  EXPECT_TRUE(w.events->payloads("notch-hover").empty());
  watcher.tick();
  EXPECT_EQ(w.events->payloads("notch-hover"), std::vector<std::string>{"true"});
  EXPECT_TRUE(w.shared->hovered.load());
  for (int i = 0; i < 6; ++i) watcher.tick();
  EXPECT_TRUE(w.take_calls().empty());

  // The page reports a bigger notch: the input area follows at once, without a tick.
  w.call("set_hit_rect", R"({"width":600,"height":400})");
  EXPECT_EQ(w.window->input, (PixelRect{130, 0, 601, 401}));

  w.scene->pointer = PointerState{100, 900, false};
  watcher.tick();
  EXPECT_EQ(w.events->payloads("notch-hover"), (std::vector<std::string>{"true", "false"}));
  EXPECT_FALSE(w.shared->hovered.load());
  EXPECT_EQ(w.window->input, (PixelRect{130, 0, 601, 401}));
  EXPECT_EQ(w.scene->pointer_reads, 12);  // one pointer read per tick
}

// At rest (the pointer away, nothing under way) the watcher sleeps until the pointer does
// something or the periodic step is due. A pointer warped onto the notch sends nothing but its
// entering the window: that wakes it, it ticks at once, and every 30 ms while the pointer dwells,
// hovers or anything else is under way.
TEST(HoverWatcher, SleepsAtRestUntilThePointerOrThePeriodicStepAndTicksEvery30MsOtherwise) {
  World w;
  std::vector<std::string> waits;
  std::optional<std::uint64_t> warp_at;  // the pointer lands on the notch then, in a wait
  w.scene->wait_for_pointer = [&](std::chrono::milliseconds timeout, std::optional<std::uint64_t> window) {
    waits.push_back("pointer " + std::to_string(timeout.count()));
    EXPECT_EQ(window, std::optional<std::uint64_t>(42)) << "the notch window's crossings wake it";
    const std::uint64_t end = w.clock.ms + static_cast<std::uint64_t>(timeout.count());
    if (warp_at && *warp_at <= end) {
      w.clock.ms = *warp_at;
      w.scene->pointer = PointerState{900, 10, false};
      warp_at.reset();
      return true;
    }
    w.clock.ms = end;
    return false;
  };
  const auto sleep_until = [&](std::chrono::steady_clock::time_point until) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until.time_since_epoch()).count();
    waits.push_back("sleep " + std::to_string(ms - static_cast<std::int64_t>(w.clock.ms)));
    w.clock.ms = static_cast<std::uint64_t>(ms);
  };
  NotchHoverWatcher watcher(w.ports, w.shared, sleep_until);
  w.shared->placement.set({1.0, 530, 0, 860, 680, Align::TopCenter, Dock::Top});
  w.scene->pointer = PointerState{100, 900, false};
  const std::uint64_t start = w.clock.ms;
  const auto since_start = [&] { return w.clock.ms - start; };

  // The first tick comes 30 ms after the start; then it sleeps until the sixteenth tick, and from
  // one sixteenth tick to the next, where a full-screen application is found (under which the
  // pointer does not wake it) and then gone.
  watcher.wait_then_tick();
  watcher.wait_then_tick();
  ActiveWindowState game = app_window(9, {0, 0, 1920, 1080});
  game.decorated = false;
  w.scene->active = game;
  watcher.wait_then_tick();
  EXPECT_EQ(w.events->payloads("fullscreen-active"), std::vector<std::string>{"true"});
  EXPECT_EQ(since_start(), 960u);
  w.scene->active.reset();
  watcher.wait_then_tick();
  EXPECT_EQ(w.events->payloads("fullscreen-active"), (std::vector<std::string>{"true", "false"}));
  EXPECT_EQ(waits, (std::vector<std::string>{"sleep 30", "pointer 450", "pointer 480", "sleep 480"}));
  EXPECT_EQ(w.scene->pointer_reads, 4);

  // Warped onto the notch 100 ms into the next sleep: a tick at once, hover 90 ms later.
  waits.clear();
  warp_at = w.clock.ms + 100;
  watcher.wait_then_tick();
  EXPECT_EQ(since_start(), 1540u);
  while (w.events->payloads("notch-hover").empty() && since_start() < 3000) watcher.wait_then_tick();
  EXPECT_EQ(w.events->payloads("notch-hover"), std::vector<std::string>{"true"});
  EXPECT_EQ(since_start(), 1630u);
  EXPECT_EQ(waits, (std::vector<std::string>{"pointer 480", "sleep 30", "sleep 30", "sleep 30"}));

  // An outgoing drag ends away from the notch: a tick every 30 ms until its grace has run out, then
  // asleep again until the periodic step, which keeps its place: the eightieth tick.
  waits.clear();
  w.scene->pointer = PointerState{100, 900, false};
  w.shared->drag_out_active = true;
  while (w.shared->drag_out_active.load() && since_start() < 3000) watcher.wait_then_tick();
  EXPECT_EQ(waits, std::vector<std::string>(21, "sleep 30"));
  waits.clear();
  watcher.wait_then_tick();
  EXPECT_EQ(waits, std::vector<std::string>{"pointer 150"});
  EXPECT_EQ(watcher.state().tick, 80u);

  // A display that cannot report the pointer's activity: a tick every 30 ms.
  waits.clear();
  w.scene->wait_for_pointer = nullptr;
  for (int i = 0; i < 3; ++i) watcher.wait_then_tick();
  EXPECT_EQ(waits, std::vector<std::string>(3, "sleep 30"));
}

TEST(HoverWatcher, KeepsTopmostOnlyWhenSomethingChangedAndNotUnderAFullScreenApp) {
  World w;
  NotchHoverWatcher watcher(w.ports, w.shared);
  auto period = [&] {
    for (int i = 0; i < 16; ++i) watcher.tick();
    std::vector<std::string> raises;
    for (const std::string& call : w.take_calls())
      if (call == "reassert_topmost") raises.push_back(call);
    return raises;
  };
  const std::vector<std::string> raised{"reassert_topmost"}, nothing{};

  w.scene->active = app_window(7, {100, 100, 900, 700});
  EXPECT_EQ(period(), raised);
  EXPECT_EQ(period(), nothing);  // same window in front
  w.scene->active = app_window(8, {100, 100, 900, 700});
  EXPECT_EQ(period(), raised);

  ActiveWindowState game = app_window(9, {0, 0, 1920, 1080});
  game.decorated = false;
  w.scene->active = game;
  EXPECT_EQ(period(), raised);  // decided before the test finds it full screen
  EXPECT_EQ(w.events->payloads("fullscreen-active"), std::vector<std::string>{"true"});
  EXPECT_EQ(period(), nothing);

  // The pointer over the notch changes nothing while the game is in front.
  w.scene->pointer = PointerState{900, 10, true};
  EXPECT_EQ(period(), nothing);
  EXPECT_FALSE(w.shared->hovered.load());

  w.scene->active = app_window(7, {100, 100, 900, 700});
  w.scene->pointer.reset();
  EXPECT_EQ(period(), nothing);
  EXPECT_EQ(w.events->payloads("fullscreen-active"), (std::vector<std::string>{"true", "false"}));
  EXPECT_EQ(period(), raised);

  w.shared->user_hidden = true;
  w.scene->active = app_window(8, {100, 100, 900, 700});
  EXPECT_EQ(period(), nothing);
}

// A window of the program's own coming to the front (its file chooser) is not covered by a raise
// of the notch; the next window of another program is.
TEST(HoverWatcher, AWindowOfTheProgramsOwnInFrontIsNotCoveredByARaise) {
  World w;
  NotchHoverWatcher watcher(w.ports, w.shared);
  auto raises = [&] {
    for (int i = 0; i < 16; ++i) watcher.tick();
    return std::ranges::count(w.take_calls(), std::string("reassert_topmost"));
  };
  w.scene->active = app_window(7, {100, 100, 900, 700});
  EXPECT_EQ(raises(), 1);
  ActiveWindowState chooser = app_window(8, {400, 20, 1500, 840});
  chooser.pid = 42;  // FakeProcesses::self_pid()
  w.scene->active = chooser;
  EXPECT_EQ(raises(), 0);
  EXPECT_EQ(raises(), 0);
  w.scene->active = app_window(7, {100, 100, 900, 700});
  EXPECT_EQ(raises(), 1);
}

TEST(HoverWatcher, AFullScreenAppStaysInFrontWhileTheNotchIsActive) {
  World w;
  NotchHoverWatcher watcher(w.ports, w.shared);
  auto period = [&] {
    for (int i = 0; i < 16; ++i) watcher.tick();
  };
  ActiveWindowState game = app_window(9, {0, 0, 1920, 1080});
  game.decorated = false;
  w.scene->active = game;
  period();
  ASSERT_EQ(w.events->payloads("fullscreen-active"), std::vector<std::string>{"true"});

  ActiveWindowState notch = app_window(42, {530, 0, 1390, 680});
  w.scene->active = notch;
  w.scene->others = {game};
  period();
  period();
  EXPECT_EQ(w.events->payloads("fullscreen-active"), std::vector<std::string>{"true"});

  w.scene->others.clear();  // the game quit
  period();
  EXPECT_EQ(w.events->payloads("fullscreen-active"), (std::vector<std::string>{"true", "false"}));
}

TEST(HoverWatcher, ClearsAnOutgoingDragAfterItsGrace) {
  World w;
  NotchHoverWatcher watcher(w.ports, w.shared);
  w.shared->drag_out_active = true;
  w.scene->pointer = PointerState{100, 900, false};
  for (int i = 0; i < 20; ++i) watcher.tick();
  EXPECT_TRUE(w.shared->drag_out_active.load());
  watcher.tick();
  EXPECT_FALSE(w.shared->drag_out_active.load());
}

// The release went where the page could not see it: the watcher ends the drag, the notch keeps
// the dock it was dragged to as its mode, and the page's next question finds no drag.
TEST(HoverWatcher, EndsADockDragWhoseReleaseThePageNeverReported) {
  World w;
  NotchHoverWatcher watcher(w.ports, w.shared);
  DockPositionWatcher placement(w.ports, w.shared);
  w.call("dock_drag_start");
  w.scene->pointer = PointerState{5, 500, true};
  ASSERT_EQ(JsonIn::parse(w.call("dock_drag_update").reply.body)["dock"], "left");
  for (int i = 0; i < 10; ++i) watcher.tick();
  EXPECT_TRUE(w.shared->dock_dragging.load()) << "ended while the button is held";

  w.scene->pointer = PointerState{5, 500, false};
  w.clock.ms += 400;
  for (int i = 0; i < kDockDropTicks; ++i) watcher.tick();
  EXPECT_FALSE(w.shared->dock_dragging.load());
  EXPECT_EQ(w.shared->position_prefs.get().mode, PositionMode::Left);
  EXPECT_EQ(millis_since_last_dock_change(*w.shared), 400u);
  EXPECT_EQ(w.call("dock_drag_update").reply.body, "null");

  // The page's end, late, finds the same dock; smart placement does not take the notch back.
  EXPECT_EQ(JsonIn::parse(w.call("dock_drag_end").reply.body)["dock"], "left");
  w.clock.ms += 5000;
  placement.tick();
  EXPECT_EQ(w.shared->current_dock.get(), Dock::Left);
  EXPECT_EQ(w.window->current.x, 0);
}

// On a busy machine the page's reports of the pointer run far behind it: at the release its last
// one may stand halfway along the path (still nearest the dock the drag left), or its drag may not
// even have begun yet. The watcher ends the drag where the button came up.
TEST(HoverWatcher, EndsADockDragWhereTheButtonCameUpHoweverFarThePageLagged) {
  struct Case {
    const char* what;
    std::optional<PointerState> last_report;  // nullopt: the page's start came after the release
  };
  const Case cases[] = {
      {"the page's last report halfway along", PointerState{600, 200, true}},
      {"the page's start after the release", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    World w;
    NotchHoverWatcher watcher(w.ports, w.shared);
    DockPositionWatcher placement(w.ports, w.shared);
    if (c.last_report) {
      w.call("dock_drag_start");
      w.scene->pointer = *c.last_report;
      ASSERT_EQ(JsonIn::parse(w.call("dock_drag_update").reply.body)["dock"], "top");
      watcher.tick();
    }
    w.scene->pointer = PointerState{1, 540, false};  // let go at the left edge
    if (!c.last_report) w.call("dock_drag_start");
    watcher.tick();
    w.scene->pointer = PointerState{300, 900, false};  // the pointer goes on after the drop
    for (int i = 1; i < kDockDropTicks; ++i) watcher.tick();
    ASSERT_FALSE(w.shared->dock_dragging.load());
    EXPECT_EQ(w.shared->position_prefs.get().mode, PositionMode::Left);

    // The page's questions and end, late, find the same dock.
    EXPECT_EQ(w.call("dock_drag_update").reply.body, "null");
    EXPECT_EQ(JsonIn::parse(w.call("dock_drag_end").reply.body)["dock"], "left");
    w.clock.ms += 5000;
    placement.tick();
    EXPECT_EQ(w.window->current.x, 0);
  }
}

// What the window shows and where it takes the pointer follow the page's size reports at once, the
// dock as the watcher sees it, and are nothing while a full-screen application hides the notch.
// The keep-above watcher against windows over the notch, as window managers answer its requests.
struct AboveWorld : World {
  KeepAboveWatcher watcher{ports, shared};
  AboveWorld() {
    shared->placement.set({1.0, 530, 0, 860, 680, Align::TopCenter, Dock::Top});
    shared->hit_size.set({292, 54});
  }
  // With `over` the windows over the notch, a check `ms` after the last one (after a restack, or
  // because a request's time is up): what the window was asked for.
  std::vector<std::string> check(std::vector<WindowOver> over, int ms, bool restacked = true) {
    scene->over = std::move(over);
    clock.ms += static_cast<std::uint64_t>(ms);
    watcher.tick(restacked);
    return take_calls();
  }
};

const std::vector<std::string> kRaise{"reassert_topmost"}, kKeepAbove{"keep_above on", "reassert_topmost"},
    kLetGo{"keep_above off"}, kNothing{};

// A small always-on-top player over the pill, under a window manager that stacks such windows
// above docks (xfwm4, fluxbox): a raise leaves the notch covered, so it asks to be kept above
// others, and again whenever a raise leaves it under the player once more. It keeps that state
// while the player overlaps it, and no longer.
TEST(KeepAboveWatcher, AnAlwaysOnTopWindowARaiseDoesNotLiftIsMetByKeepingTheNotchAboveOthers) {
  AboveWorld w;
  const WindowOver player{7, true, true}, player_under{7, false, true};
  EXPECT_EQ(w.check({player}, 0), kRaise);
  EXPECT_EQ(w.check({player}, 100), kNothing);  // the window manager's answer to the raise is awaited
  EXPECT_EQ(w.check({player}, 200, false), kKeepAbove);
  EXPECT_EQ(w.check({player}, 300, false), kNothing);  // nothing more to ask until the stacking changes
  EXPECT_EQ(w.check({player_under}, 50), kNothing);
  EXPECT_EQ(w.check({player_under}, 5000), kNothing);

  // The user activates the player again.
  EXPECT_EQ(w.check({player}, 100), kRaise);
  EXPECT_EQ(w.check({player}, 300, false), kKeepAbove);
  EXPECT_EQ(w.check({player_under}, 50), kNothing);

  // The player is no longer always on top, or gone: the notch goes back where its type puts it.
  EXPECT_EQ(w.check({{7, false, false}}, 100), kLetGo);
  EXPECT_EQ(w.check({}, 100), kNothing);
  ASSERT_TRUE(w.scene->over_asked);
  EXPECT_EQ(*w.scene->over_asked, (ScreenRect{828, 0, 1092, 40}));  // the pill
}

// Where a raise lifts the notch (openbox, metacity), it is never kept above others; a window the
// raise cannot lift that is not always on top (a window manager's own layer above docks) is asked
// about once, and again only when the stacking changes.
TEST(KeepAboveWatcher, WhereARaiseLiftsTheNotchNothingMoreIsAsked) {
  AboveWorld w;
  const WindowOver player{7, true, true}, player_under{7, false, true};
  EXPECT_EQ(w.check({player}, 0), kRaise);
  EXPECT_EQ(w.check({player_under}, 40), kNothing);
  EXPECT_EQ(w.check({player_under}, 300, false), kNothing);

  const WindowOver notice{9, true, false};
  EXPECT_EQ(w.check({player_under, notice}, 2000), kRaise);
  EXPECT_EQ(w.check({player_under, notice}, 300, false), kNothing);
  EXPECT_EQ(w.check({player_under, notice}, 2000, false), kNothing);
  EXPECT_EQ(w.check({player_under, notice}, 10), kRaise);  // restacked since
}

// A program that raises its window whenever it is covered gets two raises a second at most; a
// window that comes over the notch anew, or one just made always on top, is answered at once.
TEST(KeepAboveWatcher, AWindowThatInsistsIsAnsweredTwiceASecondANewOneAtOnce) {
  AboveWorld w;
  const WindowOver pushy{7, true, false}, pushy_under{7, false, false};
  EXPECT_EQ(w.check({pushy}, 0), kRaise);
  EXPECT_EQ(w.check({pushy_under}, 10), kNothing);
  EXPECT_EQ(w.check({pushy}, 10), kRaise);
  EXPECT_EQ(w.check({pushy_under}, 10), kNothing);
  EXPECT_EQ(w.check({pushy}, 10), kNothing);
  EXPECT_EQ(w.check({pushy}, 960, false), kRaise);  // a second after the first
  EXPECT_EQ(w.check({pushy_under}, 5), kNothing);
  EXPECT_EQ(w.check({pushy}, 5), kNothing);
  EXPECT_EQ(w.check({pushy, {8, true, false}}, 5), kRaise);
  EXPECT_EQ(w.check({pushy_under}, 5), kNothing);
  EXPECT_EQ(w.check({{7, true, true}}, 5), kRaise);
}

// The program's own windows (its file chooser) stay above the notch, and so does a full-screen
// application in front, whose coming also ends the notch's keeping above others (xfwm4 stacks
// always-on-top windows above full-screen ones); nothing is raised while the user hides the notch.
TEST(KeepAboveWatcher, OwnWindowsFullScreenAppsAndAHiddenNotchAreLeftAlone) {
  AboveWorld w;
  EXPECT_EQ(w.check({{5, true, true, /*own=*/true}}, 0), kNothing);

  const WindowOver player{7, true, true};
  EXPECT_EQ(w.check({player}, 10), kRaise);
  EXPECT_EQ(w.check({player}, 300, false), kKeepAbove);
  ActiveWindowState game = app_window(9, {0, 0, 1920, 1080});
  game.decorated = false;
  w.scene->active = game;
  EXPECT_EQ(w.check({player, {9, true, false}}, 2000), kLetGo);
  EXPECT_EQ(w.check({player, {9, true, false}}, 2000), kNothing);

  w.scene->active.reset();
  w.shared->user_hidden = true;
  EXPECT_EQ(w.check({player}, 2000), kNothing);
  w.shared->user_hidden = false;
  EXPECT_EQ(w.check({player}, 10), kRaise);
}

TEST(HoverWatcher, TheWindowAreasFollowTheReportsTheDockAndFullScreen) {
  World w;
  NotchHoverWatcher watcher(w.ports, w.shared);
  w.shared->placement.set({1.0, 530, 0, 860, 680, Align::TopCenter, Dock::Top});
  w.call("set_hit_rect", R"({"width":292,"height":54})");
  EXPECT_EQ(w.window->drawn, (PixelRect{298, 0, 264, 40})) << "a report reaches the window without a tick";

  w.shared->placement.set({1.0, 530, 0, 860, 680, Align::BottomCenter, Dock::Taskbar});
  watcher.tick();
  EXPECT_EQ(w.window->drawn, (PixelRect{298, 640, 264, 40}));

  ActiveWindowState game = app_window(9, {0, 0, 1920, 1080});
  game.decorated = false;
  w.scene->active = game;
  for (int i = 0; i < 16; ++i) watcher.tick();
  EXPECT_EQ(w.window->drawn, PixelRect{}) << "the hidden notch draws nothing";
  EXPECT_EQ(w.window->input, PixelRect{}) << "and takes the pointer nowhere";
  w.call("set_hit_rect", R"({"width":300,"height":54})");
  EXPECT_EQ(w.window->drawn, PixelRect{}) << "still hidden";
  EXPECT_EQ(w.window->input, PixelRect{});

  w.scene->active = app_window(7, {100, 100, 900, 700});
  for (int i = 0; i < 16; ++i) watcher.tick();
  EXPECT_EQ(w.window->drawn, (PixelRect{294, 640, 272, 40}));
  EXPECT_EQ(w.window->input, (PixelRect{280, 626, 301, 55}));
}

// A click into the panel gave the notch (id 42, the fake window's) the keyboard; the report that
// ends the panel gives it back to the window the user was in, and no other report does.
TEST(HitRect, ThePanelClosingGivesTheKeyboardBackToTheWindowBeforeTheNotch) {
  World w;
  w.ports.keyboard = std::make_shared<KeyboardReturn>(w.ports.desktop, 42, w.shared);
  ActiveWindowState editor = app_window(7, {0, 0, 1200, 900});
  w.scene->active = editor;
  DockPositionWatcher watcher(w.ports, w.shared);
  watcher.tick();  // the watcher sees the editor in front
  w.scene->others = {editor};
  w.scene->active = app_window(42, {530, 0, 1390, 680});

  ASSERT_TRUE(w.call("set_hit_rect", R"({"width":808,"height":594})").resolved);  // the panel opens
  w.scene->keyboard = 42;                                                         // a click into it
  ASSERT_TRUE(w.call("set_hit_rect", R"({"width":808,"height":594})").resolved);
  EXPECT_TRUE(w.scene->keyboard_given.empty()) << "the panel is still open";
  ASSERT_TRUE(w.call("set_hit_rect", R"({"width":292,"height":54})").resolved);  // closed
  EXPECT_EQ(w.scene->keyboard_given, std::vector<std::uint64_t>{7});
  EXPECT_EQ(w.scene->keyboard, 7u);
}

// The page's opening reaches the window as the page tells it: from a pill, or over.
TEST(PositionCommands, AnOpeningTheReportTellsReachesTheWindow) {
  World w;
  ASSERT_TRUE(w.call("notch_opening", R"({"left":330,"top":0,"right":530.5,"bottom":38})").resolved);
  ASSERT_TRUE(w.call("notch_opening", "{}").resolved);
  Answer partial = w.call("notch_opening", R"({"left":330,"top":0})");
  EXPECT_FALSE(partial.resolved);
  EXPECT_NE(partial.sentence.find("`right`"), std::string::npos) << partial.sentence;
  EXPECT_EQ(w.window->openings, (std::vector<std::optional<LogicalBox>>{LogicalBox{330, 0, 530.5, 38}, std::nullopt}));
}

// The outline the page draws comes with its size and reaches the window in physical pixels, on the
// side of the screen edge; a report without it is a square notch.
TEST(HoverWatcher, TheReportedOutlineReachesTheWindowScaledAndAtTheScreenEdge) {
  World w;
  NotchHoverWatcher watcher(w.ports, w.shared);
  w.shared->placement.set({2.0, 530, 0, 1720, 1360, Align::BottomCenter, Dock::Taskbar});
  ASSERT_TRUE(w.call("set_hit_rect", R"({"width":260,"height":54,"radiusTopLeft":999,"radiusTopRight":20.4,
      "radiusBottomRight":0,"radiusBottomLeft":null,"shoulder":20})")
                  .resolved);
  ASSERT_TRUE(w.window->drawn_area);
  EXPECT_EQ(*w.window->drawn_area, (DrawnArea{{628, 1280, 464, 80}, {1998, 41, 0, 0}, 40, NotchEdge::Bottom}));

  ASSERT_TRUE(w.call("set_hit_rect", R"({"width":260,"height":54})").resolved);
  EXPECT_EQ(*w.window->drawn_area, (DrawnArea{{628, 1280, 464, 80}, {}, 0, NotchEdge::Bottom})) << "no outline: square";

  Answer bad = w.call("set_hit_rect", R"({"width":300,"height":54,"shoulder":"20"})");
  EXPECT_FALSE(bad.resolved);
  EXPECT_EQ(bad.sentence,
            "invalid args `shoulder` for command `set_hit_rect`: invalid type: string \"20\", expected f64");
  EXPECT_EQ(w.shared->hit_size.get().width, 260) << "a refused report stores nothing";
  EXPECT_EQ(w.window->drawn_area->radii[0], 0);

  // A new scale reaches the outline through the watcher.
  ASSERT_TRUE(w.call("set_hit_rect", R"({"width":260,"height":54,"radiusBottomLeft":20,"shoulder":20})").resolved);
  Placement placement = w.shared->placement.get();
  placement.scale = 1.0;
  placement.width = 860;
  placement.height = 680;
  w.shared->placement.set(placement);
  watcher.tick();
  EXPECT_EQ(*w.window->drawn_area, (DrawnArea{{314, 640, 232, 40}, {0, 0, 0, 20}, 20, NotchEdge::Bottom}));
}

// What may still be on the screen comes with the report and reaches the window placed and scaled
// as the drawn outline is; without it the window is told the drawn outline again; a full-screen
// application leaves nothing of either.
TEST(HoverWatcher, TheReportedReachReachesTheWindowBesideWhatIsDrawn) {
  World w;
  NotchHoverWatcher watcher(w.ports, w.shared);
  w.shared->placement.set({2.0, 530, 0, 1720, 1360, Align::TopCenter, Dock::Top});
  ASSERT_TRUE(w.call("set_hit_rect", R"({"width":292,"height":54,"radiusBottomLeft":22,"radiusBottomRight":22,
      "shoulder":20,"reachWidth":888,"reachHeight":642,"reachRadiusBottomRight":26,"reachShoulder":20})")
                  .resolved);
  EXPECT_EQ(*w.window->drawn_area, (DrawnArea{{596, 0, 528, 80}, {0, 0, 44, 44}, 40, NotchEdge::Top}));
  EXPECT_EQ(*w.window->reach, (DrawnArea{{0, 0, 1720, 1256}, {0, 0, 52, 0}, 40, NotchEdge::Top}));

  ASSERT_TRUE(w.call("set_hit_rect", R"({"width":292,"height":54,"reachWidth":888})").resolved);
  EXPECT_EQ(*w.window->reach, *w.window->drawn_area) << "a reach without its height is none";

  ASSERT_TRUE(w.call("set_hit_rect", R"({"width":292,"height":54,"reachWidth":888,"reachHeight":642})").resolved);
  ActiveWindowState game = app_window(9, {0, 0, 1920, 1080});
  game.decorated = false;
  w.scene->active = game;
  for (int i = 0; i < 16; ++i) watcher.tick();
  EXPECT_EQ(w.window->reach->box, PixelRect{}) << "the hidden notch shows nothing";

  Answer bad = w.call("set_hit_rect", R"({"width":292,"height":54,"reachWidth":"888","reachHeight":642})");
  EXPECT_FALSE(bad.resolved);
  EXPECT_EQ(bad.sentence,
            "invalid args `reachWidth` for command `set_hit_rect`: invalid type: string \"888\", expected f64");
}

TEST(PositionCommands, HitRectIsStoredAsReceived) {
  World w;
  Answer ok = w.call("set_hit_rect", R"({"width":292.5,"height":-4,"extra":1})");
  ASSERT_TRUE(ok.resolved);
  EXPECT_EQ(ok.reply.body, "null");
  EXPECT_EQ(w.shared->hit_size.get().width, 292.5);
  EXPECT_EQ(w.shared->hit_size.get().height, -4);

  Answer bad = w.call("set_hit_rect", R"({"width":"10","height":40})");
  EXPECT_FALSE(bad.resolved);
  EXPECT_EQ(bad.sentence, "invalid args `width` for command `set_hit_rect`: invalid type: string \"10\", expected f64");
  EXPECT_EQ(w.shared->hit_size.get().width, 292.5);
}

TEST(PositionCommands, PreferencesApplyAtOnceAndRefusalsChangeNothing) {
  World w;
  w.clock.ms += 5000;
  Answer bad = w.call("set_position_prefs",
                      R"({"prefs":{"mode":"left","moveAutomatically":true,"hideInFullscreen":false}})");
  EXPECT_FALSE(bad.resolved);
  EXPECT_EQ(bad.sentence, "invalid args `prefs` for command `set_position_prefs`: missing field `snapWhenDragged`");
  EXPECT_EQ(w.shared->position_prefs.get().mode, PositionMode::Smart);
  EXPECT_EQ(millis_since_last_dock_change(*w.shared), 0u);
  EXPECT_TRUE(w.window->calls.empty());

  // A drag whose end never came is over once the page sends its preferences again.
  w.shared->dock_dragging = true;
  Answer ok = w.call("set_position_prefs",
                     R"({"prefs":{"mode":"left","moveAutomatically":true,"hideInFullscreen":false,"snapWhenDragged":true}})");
  ASSERT_TRUE(ok.resolved) << ok.sentence;
  EXPECT_EQ(ok.reply.body,
            R"({"dock":"left","expand":"right","align":"left-center","taskbarEdge":"left","hidden":false})");
  EXPECT_FALSE(w.shared->dock_dragging.load());
  EXPECT_EQ(w.shared->position_prefs.get().mode, PositionMode::Left);
  EXPECT_EQ(millis_since_last_dock_change(*w.shared), 5000u);
  EXPECT_EQ(w.window->current.x, 0);
  EXPECT_EQ(w.window->current.y, 180);
}

TEST(PositionCommands, DraggingDocksOnTheNearestEdgeAndFixesTheMode) {
  World w;
  // Snapping off: no drag begins.
  w.shared->position_prefs.set({PositionMode::Smart, true, false, false});
  EXPECT_EQ(w.call("dock_drag_start").reply.body, "null");
  EXPECT_FALSE(w.shared->dock_dragging.load());
  EXPECT_EQ(w.call("dock_drag_update").reply.body, "null");

  w.shared->position_prefs.set(PositionPrefs{});
  EXPECT_EQ(w.call("dock_drag_start").reply.body, "null");
  EXPECT_TRUE(w.shared->dock_dragging.load());

  w.scene->pointer = PointerState{960, 1075, true};
  EXPECT_EQ(w.call("dock_drag_update").reply.body, kTaskbarState);
  w.scene->panel->auto_hide = true;
  EXPECT_EQ(JsonIn::parse(w.call("dock_drag_update").reply.body)["dock"], "top");
  w.scene->pointer = PointerState{5, 500, true};
  EXPECT_EQ(JsonIn::parse(w.call("dock_drag_update").reply.body)["dock"], "left");
  // The smart mode would take the notch to the top; the drag holds it.
  EXPECT_EQ(w.window->current.x, 0);

  w.clock.ms += 700;
  Answer end = w.call("dock_drag_end");
  EXPECT_EQ(JsonIn::parse(end.reply.body)["dock"], "left");
  EXPECT_FALSE(w.shared->dock_dragging.load());
  EXPECT_EQ(w.shared->position_prefs.get().mode, PositionMode::Left);
  EXPECT_TRUE(w.shared->position_prefs.get().snap_when_dragged);
  EXPECT_EQ(millis_since_last_dock_change(*w.shared), 700u);
}

// The page opens its panel once it hears of the hover, on a busy machine long after: the watcher
// begins the opening in the window as it decides the hover, with the pill where the page lays it
// out. A hover on a notch that shows its panel (pinned open) begins none.
TEST(HoverWatcher, BeginsTheOpeningInTheWindowAsItDecidesTheHover) {
  World w;
  NotchHoverWatcher watcher(w.ports, w.shared);
  w.shared->placement.set({1.0, 530, 0, 860, 680, Align::TopCenter, Dock::Top});
  w.scene->pointer = PointerState{960, 10, false};
  for (int i = 1; i <= 3; ++i) watcher.tick();
  EXPECT_TRUE(w.window->hover_openings.empty());
  watcher.tick();
  // The pill of the default size (248 x 40 with the page's margin) at the top centre.
  EXPECT_EQ(w.window->hover_openings, (std::vector<LogicalBox>{{320, 0, 540, 26}}));
  EXPECT_EQ(w.events->payloads("notch-hover"), std::vector<std::string>{"true"});

  w.call("set_hit_rect", R"({"width":888,"height":642})");
  w.scene->pointer = PointerState{100, 900, false};
  watcher.tick();
  w.scene->pointer = PointerState{960, 10, false};
  for (int i = 1; i <= 4; ++i) watcher.tick();
  EXPECT_EQ(w.events->payloads("notch-hover"), (std::vector<std::string>{"true", "false", "true"}));
  EXPECT_EQ(w.window->hover_openings.size(), 1u);
}

// A press the window kept from the page as the panel opened drags the notch: the host moves it
// with the pointer, keeps the dock it was let go at as the mode and tells the page, which never
// saw the press. With the position locked it stays where it is.
TEST(PositionCommands, APressTheWindowKeptDragsTheNotchAndThePageHearsWhereTo) {
  using Step = NotchWindow::PressDrag;
  World w;
  register_press_drag(w.ports, w.shared);
  ASSERT_TRUE(w.window->press_drag);
  w.window->press_drag(Step::Began, 960, 30);
  EXPECT_TRUE(w.shared->dock_dragging.load());
  w.window->press_drag(Step::Moved, 5, 500);
  EXPECT_EQ(w.window->current.x, 0) << "follows the pointer to the left edge";
  w.window->press_drag(Step::Moved, 1915, 520);
  EXPECT_TRUE(w.events->payloads("dock-dragged").empty());
  w.clock.ms += 700;
  w.window->press_drag(Step::Ended, 1915, 520);
  EXPECT_FALSE(w.shared->dock_dragging.load());
  EXPECT_EQ(w.shared->position_prefs.get().mode, PositionMode::Right);
  EXPECT_EQ(millis_since_last_dock_change(*w.shared), 700u);
  EXPECT_EQ(w.window->current.x, 1920 - 860);
  EXPECT_EQ(w.events->payloads("dock-dragged"), std::vector<std::string>{"\"right\""});

  World locked;
  register_press_drag(locked.ports, locked.shared);
  locked.shared->position_prefs.set({PositionMode::Top, true, false, false});
  for (Step step : {Step::Began, Step::Moved, Step::Ended}) locked.window->press_drag(step, 5, 500);
  EXPECT_FALSE(locked.shared->dock_dragging.load());
  EXPECT_EQ(locked.shared->current_dock.get(), Dock::Top);
  EXPECT_TRUE(locked.take_calls().empty());
  EXPECT_TRUE(locked.events->payloads("dock-dragged").empty());
}

// On a busy machine the hover watcher may see the button come up before the window hears of the
// release: it ends the drag where the button came up and tells the page; the release then changes
// nothing.
TEST(HoverWatcher, EndsAPressDragBeforeTheWindowHearsOfItsRelease) {
  using Step = NotchWindow::PressDrag;
  World w;
  NotchHoverWatcher watcher(w.ports, w.shared);
  register_press_drag(w.ports, w.shared);
  w.window->press_drag(Step::Began, 960, 30);
  w.window->press_drag(Step::Moved, 600, 400);
  w.scene->pointer = PointerState{3, 540, false};
  for (int i = 0; i < kDockDropTicks; ++i) watcher.tick();
  ASSERT_FALSE(w.shared->dock_dragging.load());
  EXPECT_EQ(w.shared->position_prefs.get().mode, PositionMode::Left);
  w.window->press_drag(Step::Ended, 3, 540);
  EXPECT_EQ(w.events->payloads("dock-dragged"), std::vector<std::string>{"\"left\""});
}

TEST(PositionCommands, WithoutAWindowTheStoredDockIsAnswered) {
  World w;
  w.ports.window = nullptr;
  w.shared->current_dock.set(Dock::Right);
  w.shared->placement.set({1.0, 0, 0, 860, 680, Align::RightCenter, Dock::Right});
  Answer a = w.call("set_position_prefs", R"({"prefs":["top",true,false,true]})");
  EXPECT_EQ(a.reply.body,
            R"({"dock":"right","expand":"left","align":"right-center","taskbarEdge":"right","hidden":false})");
  EXPECT_TRUE(w.events->events().empty());
}

}  // namespace
}  // namespace quorvel

// The hover and dock watchers on a real desktop: Xvfb with openbox, the shell's notch window, the
// X11 displays and desktop adapters, a dock panel with struts, ordinary, maximised and full-screen
// windows, and the pointer moved with xdotool. The watchers tick on threads of their own while the
// test turns the main loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "app/placement.hpp"
#include "app/watchers.hpp"
#include "fakes/recording_event_sink.hpp"
#include "harness.hpp"
#include "platform/linux/processes_linux.hpp"
#include "platform/linux/x11_desktop.hpp"
#include "platform/linux/x11_displays.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "xvfb_environment.hpp"

#include <glib.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

// Xlib's macros would shadow host names below.
#undef Status
#undef None

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::pump_for;
using testing::pump_until;
using testing::run_command;
using testing::XvfbEnvironment;

const auto* const xvfb_environment =
    ::testing::AddGlobalTestEnvironment(new XvfbEnvironment(/*require_window_manager=*/true));

std::string hex(unsigned long id) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%lx", id);
  return buf;
}

// The test's own X connection, for the windows it puts on the desktop and for reading state.
class TestDisplay {
 public:
  TestDisplay() : x_(XOpenDisplay(nullptr)) {}
  ~TestDisplay() {
    if (x_) XCloseDisplay(x_);
  }
  Display* get() const { return x_; }
  Atom atom(const char* name) { return XInternAtom(x_, name, False); }

  // A dock window reserving `height` pixels along the bottom edge.
  Window bottom_panel(int height) {
    const int w = DisplayWidth(x_, 0), h = DisplayHeight(x_, 0);
    Window panel = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, h - height, w, height, 0, 0, 0);
    Atom dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    XChangeProperty(x_, panel, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dock), 1);
    long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, w - 1};
    XChangeProperty(x_, panel, atom("_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 12);
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    XSetWMNormalHints(x_, panel, &hints);
    XMapWindow(x_, panel);
    XSync(x_, False);
    return panel;
  }

  Window app_window(const char* title) {
    Window w = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 300, 200, 400, 300, 0, 0, 0xffffff);
    XStoreName(x_, w, title);
    long pid = 1;  // another process's window: the watchers ignore their own
    XChangeProperty(x_, w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XMapWindow(x_, w);
    XSync(x_, False);
    return w;
  }

  std::vector<unsigned long> longs(Window w, const char* property, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(x_, w, atom(property), 0, 1024, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && format == 32)
      out.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
    if (data) XFree(data);
    return out;
  }

  unsigned long active() {
    auto v = longs(DefaultRootWindow(x_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return v.empty() ? 0 : v[0];
  }

  // The window's input shape: its rectangles, or nullopt when it has none (all of it takes input).
  std::optional<std::vector<XRectangle>> input_shape(Window w) {
    Bool bounding = False, clip = False;
    int xb, yb, xc, yc;
    unsigned wb, hb, wc, hc;
    XShapeQueryExtents(x_, w, &bounding, &xb, &yb, &wb, &hb, &clip, &xc, &yc, &wc, &hc);
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x_, w, ShapeInput, &count, &ordering);
    std::vector<XRectangle> out(rects, rects + count);
    if (rects) XFree(rects);
    // Without an input shape the server reports the window's whole extent as one rectangle.
    XWindowAttributes attrs;
    XGetWindowAttributes(x_, w, &attrs);
    if (count == 1 && out[0].x == -attrs.border_width && out[0].width == attrs.width + 2 * attrs.border_width &&
        out[0].height == attrs.height + 2 * attrs.border_width)
      return std::nullopt;
    return out;
  }

  // The window's bounding shape, or nullopt when it has none.
  std::optional<std::vector<XRectangle>> bounding_shape(Window w) {
    Bool bounding = False, clip = False;
    int xb, yb, xc, yc;
    unsigned wb, hb, wc, hc;
    XShapeQueryExtents(x_, w, &bounding, &xb, &yb, &wb, &hb, &clip, &xc, &yc, &wc, &hc);
    if (!bounding) return std::nullopt;
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x_, w, ShapeBounding, &count, &ordering);
    std::vector<XRectangle> out(rects, rects + count);
    if (rects) XFree(rects);
    return out;
  }

  // `a` is stacked above `b` in the window manager's list.
  bool stacked_above(unsigned long a, unsigned long b) {
    const auto list = longs(DefaultRootWindow(x_), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    const auto ia = std::find(list.begin(), list.end(), a), ib = std::find(list.begin(), list.end(), b);
    return ia != list.end() && ib != list.end() && ia > ib;
  }

  void grey_desktop() {
    XSetWindowBackground(x_, DefaultRootWindow(x_), 0x808080);
    XClearWindow(x_, DefaultRootWindow(x_));
    XSync(x_, False);
  }

  // One pixel of the screen as shown.
  unsigned long screen_pixel(int px, int py) {
    XImage* image = XGetImage(x_, DefaultRootWindow(x_), px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xdeadbeef;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
  }

 private:
  Display* x_;
};

bool one_rect(const std::optional<std::vector<XRectangle>>& shape, XRectangle want) {
  return shape && shape->size() == 1 && (*shape)[0].x == want.x && (*shape)[0].y == want.y &&
         (*shape)[0].width == want.width && (*shape)[0].height == want.height;
}

// A NotchWindow that forwards to the shell's window and counts the stacking requests.
class CountingWindow final : public NotchWindow {
 public:
  explicit CountingWindow(std::shared_ptr<NotchWindow> inner) : inner_(std::move(inner)) {}
  std::atomic<int> raises{0};
  Status set_click_through(bool ignore) override { return inner_->set_click_through(ignore); }
  Status set_input_region(std::optional<PixelRect> rect) override { return inner_->set_input_region(rect); }
  Status set_drawn_area(const DrawnArea& area, const DrawnArea& reach) override {
    return inner_->set_drawn_area(area, reach);
  }
  void page_reported() override { inner_->page_reported(); }
  bool is_visible() const override { return inner_->is_visible(); }
  Status show() override { return inner_->show(); }
  Status hide() override { return inner_->hide(); }
  Status set_always_on_top(bool on) override { return inner_->set_always_on_top(on); }
  void reassert_topmost() override {
    ++raises;
    inner_->reassert_topmost();
  }
  void keep_above_others(bool on) override { inner_->keep_above_others(on); }
  Status set_frame(const PixelRect& frame) override { return inner_->set_frame(frame); }
  PixelRect frame() const override { return inner_->frame(); }
  double scale_factor() const override { return inner_->scale_factor(); }
  std::optional<std::uint64_t> native_handle() const override { return inner_->native_handle(); }

 private:
  std::shared_ptr<NotchWindow> inner_;
};

// Runs a watcher's own loop on a thread until destroyed.
template <class Watcher>
class Ticking {
 public:
  template <class... Extra>
  Ticking(const Ports& ports, std::shared_ptr<Shared> shared, Extra... extra)
      : thread_([=](std::stop_token stop) {
          Watcher watcher(ports, shared, extra...);
          while (!stop.stop_requested()) watcher.wait_then_tick();
        }) {}

 private:
  std::jthread thread_;
};

constexpr const char* kOnTheBottomTaskbar =
    R"({"dock":"taskbar","expand":"up","align":"bottom-center","taskbarEdge":"bottom","hidden":false})";

class PositionDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!XvfbEnvironment::server) return;
    data = std::make_unique<testing::TempDir>();
    auto created = Shell::create({.assets = &shell_test_site(), .web_data_dir = data->path() / "webview"});
    ASSERT_TRUE(created) << created.error();
    shell = std::move(*created);
    auto loaded = testing::load_page(*shell);
    ASSERT_TRUE(loaded) << loaded.error();
    // The fixture page draws no notch: the window need not wait for its report to be shown.
    shell->notch_window()->page_reported();
  }
  static void TearDownTestSuite() {
    shell.reset();
    data.reset();
  }

  void SetUp() override {
    if (!XvfbEnvironment::server) GTEST_SKIP() << "Xvfb is not installed; skipped";
    window = std::make_shared<CountingWindow>(shell->notch_window());
    ports.clock = &system_clock();
    ports.events = events;
    ports.loop = shell->event_loop();
    ports.window = window;
    ports.displays = make_x11_displays_connector();
    ports.desktop = make_x11_desktop_connector();
    ports.processes = make_linux_processes();
    auto [sender, receiver] = MediaChannel::make();
    shared = std::make_shared<Shared>(std::move(sender), std::chrono::steady_clock::now());

    // As the setup step leaves it: 860 x 680 where it stood, click-through, placed, shown, kept
    // above. Not moved first: the tick reads the position the server has, and a move the window
    // manager carried out only after that reading would land behind the watchers' backs.
    const PixelRect was = window->frame();
    (void)window->set_frame({was.x, was.y, 860, 680});
    (void)window->set_click_through(true);
    auto direct = direct_placement_window(window);
    PlacementProbes probes = connect_probes(ports);
    PlacementTick tick{ports, *shared, direct.get(), probes};
    const auto place = [&] {
      shared->placement.set(run_placement_tick(tick));
      const Placement placed = shared->placement.get();
      return ScreenRect{placed.x, placed.y, placed.x + placed.width, placed.y + placed.height};
    };
    ScreenRect where = place();
    (void)window->set_always_on_top(true);
    // Each test starts with the window where the ticks put it, its move carried out. Ticked again
    // every 100 ms while waiting, as the dock watcher ticks: a change the window manager makes
    // after a tick has read the window is put right by the next tick.
    auto ticked = std::chrono::steady_clock::now();
    const bool placed = pump_until(
        [&] {
          if (std::chrono::steady_clock::now() - ticked >= 100ms) {
            where = place();
            ticked = std::chrono::steady_clock::now();
          }
          return window->is_visible() && xid() != 0 && notch_rect() == where;
        },
        60s);
    const PixelRect frame = window->frame();
    ASSERT_TRUE(placed) << "the notch window never stood at " << where.left << "," << where.top << "; "
                        << where_is_the_notch() << ", GTK has it at " << frame.x << "," << frame.y << " "
                        << frame.width << "x" << frame.height << (window->is_visible() ? "" : ", hidden");
  }

  void TearDown() override {
    // What the watchers posted to the main loop before they stopped runs now, not in the next test.
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    for (Window w : made) XDestroyWindow(x.get(), w);
    XSync(x.get(), False);
    if (HasFailure())
      for (const auto& e : events->events()) std::fprintf(stderr, "sent: %s %s\n", e.name.c_str(), e.payload.c_str());
  }

  std::string where_is_the_notch() {
    const std::optional<ScreenRect> r = notch_rect();
    if (!r) return "notch window not found";
    return "notch window at " + std::to_string(r->left) + "," + std::to_string(r->top) + "," +
           std::to_string(r->right) + "," + std::to_string(r->bottom);
  }

  unsigned long xid() { return window->native_handle().value_or(0); }

  std::optional<ScreenRect> notch_rect() {
    auto displays = ports.displays->connect();
    return displays->window_rect(xid());
  }

  bool has_event(const char* name, const char* payload) {
    for (const auto& p : events->payloads(name))
      if (p == payload) return true;
    return false;
  }

  // Waits for openbox to manage and focus `w`.
  void wait_active(Window w) {
    ASSERT_TRUE(pump_until([&] { return x.active() == w; }, 60s)) << "window never became active";
  }

  static inline std::unique_ptr<testing::TempDir> data;
  static inline std::unique_ptr<Shell> shell;
  TestDisplay x;
  std::vector<Window> made;
  std::shared_ptr<CountingWindow> window;
  std::shared_ptr<testing::RecordingEventSink> events = std::make_shared<testing::RecordingEventSink>();
  Ports ports;
  std::shared_ptr<Shared> shared;
};

TEST_F(PositionDesktop, APanelWithStrutsIsTheTaskbar) {
  made.push_back(x.bottom_panel(40));
  auto displays = ports.displays->connect();
  ASSERT_TRUE(displays);
  ASSERT_TRUE(pump_until([&] { return displays->layout().taskbar.has_value(); }, 60s));
  const ScreenLayout layout = displays->layout();
  ASSERT_EQ(layout.monitors.size(), 1u);
  EXPECT_EQ(layout.monitors[0].rect, (ScreenRect{0, 0, 1280, 800}));
  EXPECT_EQ(layout.monitors[0].work, (ScreenRect{0, 0, 1280, 760}));
  EXPECT_EQ(layout.taskbar->band, (ScreenRect{0, 760, 1280, 800}));
  EXPECT_EQ(layout.taskbar->edge, ScreenEdge::Bottom);
}

TEST_F(PositionDesktop, MaximisedWindowSendsTheNotchToTheTaskbarAndFullScreenStopsTheRaising) {
  made.push_back(x.bottom_panel(40));
  Ticking<DockPositionWatcher> dock(ports, shared);
  Ticking<NotchHoverWatcher> hover(ports, shared);

  const Window app = x.app_window("Editor");
  made.push_back(app);
  wait_active(app);
  ASSERT_EQ(run_command({"wmctrl", "-i", "-r", hex(app), "-b", "add,maximized_vert,maximized_horz"}), 0);

  ASSERT_TRUE(pump_until([&] { return shared->current_dock.get() == Dock::Taskbar; }, 60s));
  // The taskbar's gap on a 1280-pixel bar is left of the centre; the window is pulled onto the
  // monitor's left edge and stands on the bottom.
  ASSERT_TRUE(pump_until([&] { return notch_rect() == ScreenRect{0, 120, 860, 800}; }, 60s)) << where_is_the_notch();
  // The watcher asks for the move before it sends the event: on a busy machine the window may
  // stand on the taskbar before the watcher's thread has got to sending it.
  EXPECT_TRUE(pump_until([&] { return has_event("dock-changed", kOnTheBottomTaskbar); }, 60s));
  EXPECT_FALSE(has_event("fullscreen-active", "true"));

  ASSERT_EQ(run_command({"wmctrl", "-i", "-r", hex(app), "-b", "add,fullscreen"}), 0);
  ASSERT_TRUE(pump_until([&] { return has_event("fullscreen-active", "true"); }, 60s));
  // Neither watcher raises the notch while the game is in front and the notch sits still.
  pump_for(800ms);
  const int raises = window->raises.load();
  pump_for(2s);
  EXPECT_LE(window->raises.load() - raises, 0) << "topmost was re-asserted under a full-screen window";

  ASSERT_EQ(run_command({"wmctrl", "-i", "-r", hex(app), "-b", "remove,fullscreen"}), 0);
  ASSERT_TRUE(pump_until([&] { return has_event("fullscreen-active", "false"); }, 60s));
  ASSERT_TRUE(pump_until([&] { return window->raises.load() > raises; }, 60s));
}

// A click into the panel makes the notch the active window. The maximised window behind it is
// still the one in front: the notch stays on the taskbar, and when that window goes full screen
// the notch hides as it would with the window active.
TEST_F(PositionDesktop, TheNotchTakingActivationStaysOnTheTaskbarInFrontOfAMaximisedWindow) {
  made.push_back(x.bottom_panel(40));
  Ticking<DockPositionWatcher> dock(ports, shared);
  Ticking<NotchHoverWatcher> hover(ports, shared);

  const Window app = x.app_window("Editor");
  made.push_back(app);
  wait_active(app);
  ASSERT_EQ(run_command({"wmctrl", "-i", "-r", hex(app), "-b", "add,maximized_vert,maximized_horz"}), 0);
  ASSERT_TRUE(pump_until([&] { return has_event("dock-changed", kOnTheBottomTaskbar); }, 60s));

  const std::size_t changes = events->payloads("dock-changed").size();
  // The window manager never activates the notch; a press into it takes the keyboard itself
  // (XSetInputFocus), as `xdotool windowfocus` does, and the window manager then counts it active.
  ASSERT_EQ(run_command({"xdotool", "windowfocus", hex(xid())}), 0);
  ASSERT_TRUE(pump_until([&] { return x.active() == xid(); }, 60s)) << "the notch never became active";
  // Past the cooldown, with several dock ticks.
  pump_for(4500ms);
  EXPECT_EQ(shared->current_dock.get(), Dock::Taskbar);
  EXPECT_TRUE(notch_rect() == (ScreenRect{0, 120, 860, 800})) << where_is_the_notch();
  const auto changed = events->payloads("dock-changed");
  for (std::size_t i = changes; i < changed.size(); ++i)
    EXPECT_EQ(changed[i].find(R"("dock":"top")"), std::string::npos) << changed[i];

  // The window goes full screen (and so active); a click into the notch keeps the notch hidden.
  ASSERT_EQ(run_command({"wmctrl", "-i", "-r", hex(app), "-b", "add,fullscreen"}), 0);
  ASSERT_TRUE(pump_until([&] { return has_event("fullscreen-active", "true"); }, 60s));
  ASSERT_EQ(run_command({"xdotool", "windowfocus", hex(xid())}), 0);
  ASSERT_TRUE(pump_until([&] { return x.active() == xid(); }, 60s)) << "the notch never became active";
  pump_for(1500ms);
  EXPECT_FALSE(has_event("fullscreen-active", "false"));
}

TEST_F(PositionDesktop, PointerOverTheNotchTakesInputAndHoversAfterTheDwell) {
  shared->position_prefs.set({PositionMode::Top, true, false, true});
  Ticking<DockPositionWatcher> dock(ports, shared);
  Ticking<NotchHoverWatcher> hover(ports, shared);
  ASSERT_TRUE(pump_until([&] { return notch_rect() == ScreenRect{210, 0, 1070, 680}; }, 60s)) << where_is_the_notch();

  // The notch (248 x 40) sits centred on the top edge: x 516..764. The window takes input over it
  // alone, wherever the pointer is.
  const auto over_the_notch_alone = [&] { return one_rect(x.input_shape(xid()), {306, 0, 249, 41}); };
  ASSERT_EQ(run_command({"xdotool", "mousemove", "100", "500"}), 0);
  ASSERT_TRUE(pump_until(over_the_notch_alone, 3s)) << "the window takes input away from the notch";

  ASSERT_EQ(run_command({"xdotool", "mousemove", "640", "20"}), 0);
  ASSERT_TRUE(pump_until([&] { return has_event("notch-hover", "true"); }, 60s));
  EXPECT_TRUE(shared->hovered.load());
  EXPECT_TRUE(over_the_notch_alone()) << "input is not limited to the notch";

  ASSERT_EQ(run_command({"xdotool", "mousemove", "100", "500"}), 0);
  ASSERT_TRUE(pump_until([&] { return has_event("notch-hover", "false"); }, 60s));
  EXPECT_TRUE(over_the_notch_alone()) << "the window takes input away from the notch";
  EXPECT_FALSE(shared->hovered.load());
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// Without a compositor the window's transparent parts would show black: the window is cut to the
// notch; while a compositor runs it keeps room beside the notch for its soft edges.
TEST_F(PositionDesktop, WithoutACompositorOnlyTheNotchCoversTheDesktop) {
  x.grey_desktop();
  shared->position_prefs.set({PositionMode::Top, true, false, true});
  shared->hit_size.set({292, 54});
  Ticking<DockPositionWatcher> dock(ports, shared);
  Ticking<NotchHoverWatcher> hover(ports, shared);
  ASSERT_TRUE(pump_until([&] { return notch_rect() == ScreenRect{210, 0, 1070, 680}; }, 60s)) << where_is_the_notch();

  // The notch, 264 x 40, centred on the top edge of the window.
  ASSERT_TRUE(pump_until([&] { return one_rect(x.bounding_shape(xid()), {298, 0, 264, 40}); }, 60s))
      << "the window is not cut to the notch";
  EXPECT_TRUE(pump_until([&] { return x.screen_pixel(300, 300) == 0x808080 && x.screen_pixel(500, 45) == 0x808080; }, 60s))
      << "inside the window, away from the notch, the desktop is hidden: " << std::hex << x.screen_pixel(300, 300);

  // The panel opens: the shape grows with it.
  shared->hit_size.set({888, 642});
  ASSERT_TRUE(pump_until([&] { return one_rect(x.bounding_shape(xid()), {0, 0, 860, 628}); }, 60s));

  testing::ChildProcess compositor({"xcompmgr"}, testing::ChildProcess::Output::kInherit);
  EXPECT_TRUE(pump_until([&] { return one_rect(x.bounding_shape(xid()), {0, 0, 860, 630}); }, 60s))
      << "the shape has no room for soft edges under a compositor";
  compositor.stop();
  EXPECT_TRUE(pump_until([&] { return one_rect(x.bounding_shape(xid()), {0, 0, 860, 628}); }, 60s))
      << "the shape did not come back when the compositor left";
}

}  // namespace
}  // namespace quorvel

namespace quorvel {
namespace {

// Another always-on-top window raised over the notch, without any change of focus, is put back
// under it; one raised where the notch is not is left alone, and nothing is restacked while
// nothing changes.
TEST_F(PositionDesktop, AnotherKeepAboveWindowRaisedOverTheNotchGoesBackUnderIt) {
  shared->position_prefs.set({PositionMode::Top, true, false, true});
  shared->hit_size.set({292, 54});
  Ticking<DockPositionWatcher> dock(ports, shared);
  Ticking<NotchHoverWatcher> hover(ports, shared);
  Ticking<KeepAboveWatcher> above(ports, shared, std::chrono::milliseconds(200));  // so that it can be stopped
  ASSERT_TRUE(pump_until([&] { return notch_rect() == ScreenRect{210, 0, 1070, 680}; }, 60s)) << where_is_the_notch();

  const Window other = x.app_window("Always on top");
  made.push_back(other);
  // Activated as a pager does: openbox gives no new window the keyboard while a window that takes
  // no focus from it (the notch, after an earlier test gave it the keyboard) has it.
  ASSERT_EQ(run_command({"xdotool", "windowactivate", hex(other)}), 0);
  wait_active(other);
  ASSERT_EQ(run_command({"wmctrl", "-i", "-r", hex(other), "-b", "add,above"}), 0);
  ASSERT_EQ(run_command({"wmctrl", "-i", "-r", hex(other), "-e", "0,450,0,400,300"}), 0);
  ASSERT_TRUE(pump_until([&] { return x.stacked_above(xid(), other); }, 60s)) << "the notch never got on top";
  pump_for(1200ms);

  const int before = window->raises.load();
  ASSERT_EQ(run_command({"xdotool", "windowraise", hex(other)}), 0);
  EXPECT_TRUE(pump_until([&] { return window->raises.load() > before && x.stacked_above(xid(), other); }, 60s))
      << "the notch stayed covered";

  pump_for(1200ms);
  const int settled = window->raises.load();
  pump_for(1500ms);
  EXPECT_EQ(window->raises.load(), settled) << "restacked while nothing changed";

  // Away from the notch, the other window may be on top.
  ASSERT_EQ(run_command({"wmctrl", "-i", "-r", hex(other), "-e", "0,0,400,400,300"}), 0);
  pump_for(1200ms);
  const int moved = window->raises.load();
  ASSERT_EQ(run_command({"xdotool", "windowraise", hex(other)}), 0);
  ASSERT_TRUE(pump_until([&] { return x.stacked_above(other, xid()); }, 60s));
  pump_for(1500ms);
  EXPECT_EQ(window->raises.load(), moved) << "raised though nothing covered the notch";
}

}  // namespace
}  // namespace quorvel

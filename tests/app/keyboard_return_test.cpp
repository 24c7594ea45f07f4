// The keyboard going back from the notch to the user's window: when the panel closes, and before
// each program started for the user. The display is a scripted one (which window holds the
// keyboard, which windows are on the screen).
#include "app/keyboard_return.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "position/front_window.hpp"
#include "position/position_fakes.hpp"

namespace quorvel {
namespace {

using namespace testing;

constexpr std::uint64_t kNotch = 42;
constexpr std::uint64_t kEditor = 7;
constexpr std::uint64_t kOther = 9;

ActiveWindowState window(std::uint64_t id) {
  ActiveWindowState w;
  w.id = id;
  w.pid = 300;
  w.rect = ScreenRect{100, 100, 900, 700};
  return w;
}

// The size reports the page sends (its notch plus the hit margin, 28 x 14).
struct PanelCase {
  const char* what;
  HitSize before;
  HitSize after;
  bool closed;
};

TEST(PanelClosed, OnlyTheReportThatEndsAPanelClosesIt) {
  const PanelCase cases[] = {
      {"panel to the clock pill", {808, 594}, {292, 54}, true},
      {"panel to a playing track", {808, 594}, {308, 54}, true},
      {"side panel to the side pill", {888, 594}, {68, 278}, true},
      {"smallest panel to the taskbar pill", {658, 538}, {260, 54}, true},
      {"the page gone while the panel was open", {808, 594}, HitSize{}, true},
      {"partway through the closing, still a panel", {808, 594}, {550, 324}, false},
      {"partway through the closing, no longer one", {550, 324}, {300, 120}, true},
      {"the rest of that closing", {300, 120}, {292, 54}, false},
      {"the pill opening", {292, 54}, {808, 594}, false},
      {"the pill growing for a track", {292, 54}, {308, 54}, false},
      {"the panel resized by a setting", {888, 642}, {658, 538}, false},
      {"the first report at start", HitSize{}, {292, 54}, false},
  };
  for (const PanelCase& c : cases) EXPECT_EQ(panel_closed(c.before, c.after), c.closed) << c.what;
}

struct World {
  std::shared_ptr<FakeScene> scene = std::make_shared<FakeScene>();
  std::shared_ptr<Shared> shared;
  std::shared_ptr<KeyboardReturn> keyboard;

  World() {
    auto [sender, receiver] = MediaChannel::make();
    shared = std::make_shared<Shared>(std::move(sender), std::chrono::steady_clock::now());
    keyboard = std::make_shared<KeyboardReturn>(std::make_shared<FakeDesktopConnector>(scene), kNotch, shared);
  }
};

struct HandBackCase {
  const char* what;
  std::uint64_t holder;       // the window that holds the keyboard
  std::uint64_t last_active;  // the last active window that is not the notch (0: none seen)
  bool last_on_screen;
  std::vector<std::uint64_t> given;
};

TEST(KeyboardReturn, GivesTheNotchsKeyboardToTheWindowBeforeItOrToNone) {
  const HandBackCase cases[] = {
      {"the notch holds it, the editor is still there", kNotch, kEditor, true, {kEditor}},
      {"the editor was closed meanwhile: the window in front", kNotch, kEditor, false, {0}},
      {"no window was active before the notch", kNotch, 0, false, {0}},
      {"the user went on to another window", kOther, kEditor, true, {}},
      {"no window holds it", 0, kEditor, true, {}},
  };
  for (const HandBackCase& c : cases) {
    World w;
    w.scene->keyboard = c.holder;
    w.shared->last_active_window.store(c.last_active);
    if (c.last_on_screen) w.scene->others = {window(c.last_active)};
    w.keyboard->hand_back();
    EXPECT_EQ(w.scene->keyboard_given, c.given) << c.what;
  }
}

// A pill dragged from a side edge to the top passes through boxes as large as a closing panel's
// last ones; the keyboard stays with the press until the drag has ended.
TEST(KeyboardReturn, ADockDragKeepsTheKeyboardUntilItEnds) {
  struct DragCase {
    const char* what;
    HitSize at_end;
    std::vector<std::uint64_t> given_at_end;
  };
  const DragCase cases[] = {
      {"the pill dropped on the top edge", {292, 54}, {kEditor}},
      {"the open panel dropped on the right edge", {888, 594}, {}},
  };
  for (const DragCase& c : cases) {
    World w;
    w.scene->keyboard = kNotch;  // the press on the notch
    w.shared->last_active_window.store(kEditor);
    w.scene->others = {window(kEditor)};
    w.shared->dock_dragging.store(true);
    w.keyboard->size_reported({68, 300}, {292, 256});
    w.keyboard->size_reported({292, 256}, {292, 144});
    w.keyboard->size_reported({808, 594}, {292, 54});
    EXPECT_TRUE(w.scene->keyboard_given.empty()) << c.what << ": given during the drag";
    w.shared->dock_dragging.store(false);
    w.shared->hit_size.set(c.at_end);
    w.keyboard->drag_ended();
    EXPECT_EQ(w.scene->keyboard_given, c.given_at_end) << c.what;
  }
  World w;
  w.scene->keyboard = kNotch;
  w.keyboard->size_reported({808, 594}, {292, 54});
  EXPECT_EQ(w.scene->keyboard_given, std::vector<std::uint64_t>{0}) << "a panel closing with no drag on";
}

// Only a panel takes the keyboard: a press on the pill, whatever it does (after Escape it opens
// nothing; a quick click leaves before the panel opens), leaves the keyboard with the user.
TEST(KeyboardReturn, OnlyAPressOnAShownPanelTakesTheKeyboard) {
  struct PressCase {
    const char* what;
    HitSize hit;
    bool takes;
  };
  const PressCase cases[] = {
      {"the open panel", {808, 594}, true},
      {"a panel partway through opening or closing", {550, 324}, true},
      {"the clock pill", {292, 54}, false},
      {"the side pill", {68, 278}, false},
      {"a pill partway through opening", {300, 120}, false},
      {"no report yet", HitSize{}, false},
  };
  for (const PressCase& c : cases) {
    World w;
    w.shared->hit_size.set(c.hit);
    EXPECT_EQ(w.keyboard->pressed(1000), c.takes) << c.what;
  }
}

// The hand-back carries the time of the press that gave the notch the keyboard, so that a click the
// user makes elsewhere after it wins over it; a press on the pill since changes nothing.
TEST(KeyboardReturn, TheHandBackCarriesTheTimeOfThePressThatTookTheKeyboard) {
  World w;
  w.shared->last_active_window.store(kEditor);
  w.scene->others = {window(kEditor)};
  w.scene->keyboard = kNotch;
  w.keyboard->hand_back();
  EXPECT_EQ(w.scene->keyboard_times, std::vector<std::uint32_t>{0}) << "no press known: the desktop's present time";

  w.shared->hit_size.set({808, 594});
  ASSERT_TRUE(w.keyboard->pressed(5000));
  w.scene->keyboard = kNotch;
  w.shared->hit_size.set({292, 54});
  EXPECT_FALSE(w.keyboard->pressed(7000));
  w.keyboard->size_reported({808, 594}, {292, 54});
  EXPECT_EQ(w.scene->keyboard_given, (std::vector<std::uint64_t>{kEditor, kEditor}));
  EXPECT_EQ(w.scene->keyboard_times, (std::vector<std::uint32_t>{0, 5000}));
}

// A display that could not be opened once (a moment of X server load) is opened again at the next
// hand-back.
TEST(KeyboardReturn, ADisplayThatCouldNotBeOpenedIsTriedAgain) {
  class FlakyConnector final : public DesktopConnector {
   public:
    explicit FlakyConnector(std::shared_ptr<FakeScene> scene) : scene_(std::move(scene)) {}
    std::unique_ptr<Desktop> connect() override {
      if (++tries == 1) return nullptr;
      return std::make_unique<FakeDesktop>(scene_);
    }
    int tries = 0;

   private:
    std::shared_ptr<FakeScene> scene_;
  };
  World w;
  auto connector = std::make_shared<FlakyConnector>(w.scene);
  KeyboardReturn keyboard(connector, kNotch, w.shared);
  w.shared->last_active_window.store(kEditor);
  w.scene->others = {window(kEditor)};
  w.scene->keyboard = kNotch;
  keyboard.hand_back();
  EXPECT_TRUE(w.scene->keyboard_given.empty()) << "no display yet";
  keyboard.hand_back();
  EXPECT_EQ(w.scene->keyboard_given, std::vector<std::uint64_t>{kEditor});
  w.scene->keyboard = kNotch;
  keyboard.hand_back();
  EXPECT_EQ(connector->tries, 2) << "an open display is kept";
}

TEST(KeyboardReturn, NoDisplayLeavesTheKeyboardAlone) {
  class NoDesktop final : public DesktopConnector {
   public:
    std::unique_ptr<Desktop> connect() override { return nullptr; }
  };
  auto [sender, receiver] = MediaChannel::make();
  auto shared = std::make_shared<Shared>(std::move(sender), std::chrono::steady_clock::now());
  shared->last_active_window.store(kEditor);
  KeyboardReturn(std::make_shared<NoDesktop>(), kNotch, shared).hand_back();
  KeyboardReturn(nullptr, kNotch, shared).hand_back();
}

// xfwm4 reports no active window while the notch holds the keyboard; the window before the notch
// must still be the one the keyboard goes back to.
TEST(KeyboardReturn, AMomentWithNoActiveWindowKeepsTheWindowBeforeTheNotch) {
  World w;
  FakeDesktop desktop(w.scene);
  w.scene->active = window(kEditor);
  (void)read_front_window(desktop, kNotch, w.shared->last_active_window);
  w.scene->active.reset();
  (void)read_front_window(desktop, kNotch, w.shared->last_active_window);
  w.scene->others = {window(kEditor)};
  w.scene->active = window(kNotch);
  const std::optional<ActiveWindowState> front = read_front_window(desktop, kNotch, w.shared->last_active_window);
  ASSERT_TRUE(front);
  EXPECT_EQ(front->id, kEditor);

  w.scene->keyboard = kNotch;
  w.keyboard->hand_back();
  EXPECT_EQ(w.scene->keyboard_given, std::vector<std::uint64_t>{kEditor});
}

// Where the keyboard was when each program was started.
class RecordingLauncher final : public Launcher {
 public:
  explicit RecordingLauncher(std::shared_ptr<FakeScene> scene) : scene_(std::move(scene)) {}
  bool open_with_shell_start(std::string_view) override { return started(); }
  bool started() {
    keyboard_at_start.push_back(scene_->keyboard);
    return answer;
  }
  std::vector<std::uint64_t> keyboard_at_start;
  bool answer = true;

 private:
  std::shared_ptr<FakeScene> scene_;
};

class RecordingActions final : public ShellActions {
 public:
  explicit RecordingActions(std::shared_ptr<FakeScene> scene) : record_(std::move(scene)) {}
  bool lock_session() override { return true; }
  bool suspend() override { return true; }
  bool program_installed(std::string_view) override { return true; }
  bool start_program(std::string_view, const std::vector<std::string>&) override { return record_.started(); }
  bool start_text_editor() override { return record_.started(); }
  bool show_item_in_folder(std::string_view) override { return record_.started(); }
  RecordingLauncher record_;
};

TEST(KeyboardBackFirst, EveryProgramStartedForTheUserFindsTheKeyboardBackWithTheUser) {
  World w;
  w.shared->last_active_window.store(kEditor);
  w.scene->others = {window(kEditor)};
  auto launcher = std::make_shared<RecordingLauncher>(w.scene);
  auto actions = std::make_shared<RecordingActions>(w.scene);
  const std::shared_ptr<Launcher> wrapped_launcher = keyboard_back_first(launcher, w.keyboard);
  const std::shared_ptr<ShellActions> wrapped_actions = keyboard_back_first(actions, w.keyboard);

  const std::pair<const char*, std::function<bool()>> starts[] = {
      {"a link", [&] { return wrapped_launcher->open_with_shell_start("https://example.org"); }},
      {"a settings tool", [&] { return wrapped_actions->start_program("pavucontrol", {}); }},
      {"the text editor", [&] { return wrapped_actions->start_text_editor(); }},
      {"the file manager", [&] { return wrapped_actions->show_item_in_folder("/home/u/a.txt"); }},
  };
  for (const auto& [what, start] : starts) {
    w.scene->keyboard = kNotch;  // a click into the panel
    launcher->keyboard_at_start.clear();
    actions->record_.keyboard_at_start.clear();
    EXPECT_TRUE(start()) << what;
    std::vector<std::uint64_t> seen = launcher->keyboard_at_start;
    seen.insert(seen.end(), actions->record_.keyboard_at_start.begin(), actions->record_.keyboard_at_start.end());
    EXPECT_EQ(seen, std::vector<std::uint64_t>{kEditor}) << what;
  }

  launcher->answer = false;
  EXPECT_FALSE(wrapped_launcher->open_with_shell_start("https://example.org")) << "the answer is the program's";
  EXPECT_EQ(keyboard_back_first(launcher, nullptr), launcher) << "nothing to hand back: the launcher itself";
}

}  // namespace
}  // namespace quorvel

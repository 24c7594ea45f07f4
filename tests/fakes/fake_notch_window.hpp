#pragma once
// A NotchWindow that remembers its state and logs every call in order, e.g.
//   {"set_frame 0,0 860x680", "click_through on", "reassert_topmost", "show", ...}.
// Set `visible`, `scale` or `current` beforehand to stage a situation. Main-thread use only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/window.hpp"

namespace quorvel::testing {

class FakeNotchWindow final : public NotchWindow {
 public:
  bool visible = false;
  bool click_through = false;
  bool always_on_top = false;
  double scale = 1.0;
  PixelRect current{};
  // Kept out of `calls`: they follow every size report. `drawn` is the drawn area's box.
  std::optional<PixelRect> drawn;
  std::optional<DrawnArea> drawn_area;
  std::optional<DrawnArea> reach;  // what may still be on the screen besides
  // Where the window takes the pointer: nullopt everywhere, an empty rectangle nowhere.
  std::optional<PixelRect> input;
  std::vector<std::string> calls;
  // What the page told of its openings, in order: the pill each started from, nullopt for an end.
  std::vector<std::optional<LogicalBox>> openings;
  bool reports_geometry = false;  // whether watch_geometry() is taken
  std::vector<std::function<void()>> geometry_watchers;

  // Tells the watchers, as the window does after each of its own changes (set_frame, show, hide);
  // a test calls it after a change the window was not asked for.
  void report_geometry() {
    for (const auto& watcher : geometry_watchers) watcher();
  }

  Status set_click_through(bool ignore) override {
    click_through = ignore;
    input = ignore ? std::optional(PixelRect{}) : std::nullopt;
    calls.push_back(ignore ? "click_through on" : "click_through off");
    return {};
  }
  Status set_input_region(std::optional<PixelRect> rect) override {
    input = rect;
    calls.push_back(rect ? "input_region rect" : "input_region all");
    return {};
  }
  Status set_drawn_area(const DrawnArea& area, const DrawnArea& shown_reach) override {
    drawn = area.box;
    drawn_area = area;
    reach = shown_reach;
    return {};
  }
  void set_opening(std::optional<LogicalBox> pill) override { openings.push_back(pill); }
  // The pills the host began openings from as it decided the hover, in order.
  std::vector<LogicalBox> hover_openings;
  void hover_opening(const LogicalBox& pill) override { hover_openings.push_back(pill); }
  // What drags the notch for a press kept from the page; a test calls it as the window would.
  PressDragHandler press_drag;
  void on_press_drag(PressDragHandler handler) override { press_drag = std::move(handler); }
  bool held = false;  // a show held back: visible, not yet on the screen
  bool is_visible() const override { return visible; }
  bool is_on_screen() const override { return visible && !held; }
  Status show() override {
    visible = true;
    calls.push_back("show");
    report_geometry();
    return {};
  }
  Status hide() override {
    visible = false;
    calls.push_back("hide");
    report_geometry();
    return {};
  }
  Status set_always_on_top(bool on) override {
    always_on_top = on;
    calls.push_back(on ? "always_on_top on" : "always_on_top off");
    return {};
  }
  void reassert_topmost() override { calls.push_back("reassert_topmost"); }
  void keep_above_others(bool on) override { calls.push_back(on ? "keep_above on" : "keep_above off"); }
  Status set_frame(const PixelRect& frame) override {
    current = frame;
    calls.push_back("set_frame " + std::to_string(frame.x) + "," + std::to_string(frame.y) + " " +
                    std::to_string(frame.width) + "x" + std::to_string(frame.height));
    report_geometry();
    return {};
  }
  PixelRect frame() const override { return current; }
  double scale_factor() const override { return scale; }
  std::optional<std::uint64_t> native_handle() const override { return 42; }
  bool watch_geometry(std::function<void()> changed) override {
    if (!reports_geometry) return false;
    geometry_watchers.push_back(std::move(changed));
    return true;
  }
};

}  // namespace quorvel::testing

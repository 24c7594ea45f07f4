#pragma once
// The NotchWindow port over the GTK toplevel. Main thread only.
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "platform/window.hpp"
#include "shell/opening_presses.hpp"

namespace quorvel {

// Fixes the window at `width` x `height` logical pixels: the user cannot resize it.
void lock_size(GtkWindow* window, int width, int height);

class GtkNotchWindow final : public NotchWindow {
 public:
  // A page that never reports (its script broken) still gets its window, this long after the
  // first show. Far beyond a first report on a heavily loaded machine (tens of seconds), which the
  // hold must outwait.
  static constexpr std::chrono::milliseconds kFirstMapHoldLimit = std::chrono::seconds(90);

  // Does not own `window`; every call becomes a no-op failure once GTK has destroyed it.
  explicit GtkNotchWindow(GtkWindow* window, std::chrono::milliseconds first_map_hold_limit = kFirstMapHoldLimit);
  ~GtkNotchWindow() override;

  bool alive() const { return window_ != nullptr; }

  Status set_click_through(bool ignore) override;
  Status set_input_region(std::optional<PixelRect> rect) override;
  Status set_drawn_area(const DrawnArea& area, const DrawnArea& reach) override;
  void page_reported() override;
  void notch_reported(bool on_screen) override;
  void set_opening(std::optional<LogicalBox> pill) override;
  void hover_opening(const LogicalBox& pill) override;
  void on_press_drag(PressDragHandler handler) override { press_drag_ = std::move(handler); }
  bool is_visible() const override;
  bool is_on_screen() const override;
  Status show() override;
  Status hide() override;
  Status set_always_on_top(bool on) override;
  void reassert_topmost() override;
  void keep_above_others(bool on) override;
  Status set_frame(const PixelRect& frame) override;
  PixelRect frame() const override;
  double scale_factor() const override;
  std::optional<std::uint64_t> native_handle() const override;
  bool watch_geometry(std::function<void()> changed) override;

 private:
  bool kept_above_ = false;  // asked to be kept above others (keep_above_others())
  // What the X input shape currently is, so the hover watcher's frequent calls that change
  // nothing cost no X request.
  enum class InputShape { Whole, Empty, Rect };
  Status apply_input_shape(InputShape shape, const PixelRect& rect);
  // Cuts the window to what it shows (see NotchWindow::set_drawn_area); whole before the page's
  // first report.
  void apply_bounding_shape();
  // Makes the cut that was waiting for the window's next paint, in that paint.
  void cut_in_paint(cairo_t* cr);
  // The cut grown to the outline waiting for its paint, painted or not.
  void grow_unpainted();
  void stop_paint_wait();
  // Cuts the window to `wanted` now; `frames_too`: the window manager's frame around it grows to it.
  void set_bounding_shape(std::vector<PixelRect> wanted, bool frames_too);
  // Tells compositors that the window casts no shadow and is as opaque as its pixels, on the
  // outermost window where they read it: the window manager's frame, a new one at each map. Told
  // again a few times after a map (see the .cpp).
  void refuse_compositor_shadow();
  // Asks the compositor to draw the screen over the window's frame (and `around` pixels beside it)
  // anew: an exposure of the root window there. Nothing without a compositor.
  void ask_redraw_around_frame(int around);
  // Hears of the cuts of the outermost window (the frame, a new one at each map), to ask for that
  // redraw whenever one loses area (see the .cpp).
  void watch_frame_cut();
  static GdkFilterReturn on_x_event(GdkXEvent* native_event, GdkEvent* event, gpointer self);
  void on_mapped();
  // Maps the window (out of the minimised state, onto every workspace).
  void map_now();
  // Ends the hold on the first map: the page has reported, or has taken too long to.
  void end_first_map_hold();
  static gboolean first_map_overdue(gpointer self);
  static gboolean refuse_shadow_again(gpointer self);
  // Tells the geometry watchers once the main loop is idle again (after GTK's own handling of
  // the event that changed something), once however many changes came together.
  void geometry_changed();
  static gboolean tell_geometry_watchers(gpointer self);
  // The pointer's events in the window's content, before the page's view takes them: a press on
  // the pill as the panel opens, and its release, go no further.
  static gboolean on_pointer_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  // Where the pointer is over the window now (nullopt: not over it).
  std::optional<LogicalPoint> pointer_now() const;
  // Tells the press drag's handler of a step, at the event's place on the screen (logical pixels).
  void tell_press_drag(PressDrag step, double x_root, double y_root);

  GtkWindow* window_;
  InputShape shape_ = InputShape::Whole;
  PixelRect shape_rect_{};
  GdkScreen* screen_ = nullptr;
  gulong composited_handler_ = 0;
  gulong map_handler_ = 0;
  guint shadow_timer_ = 0;
  std::size_t shadow_retells_ = 0;  // since the last map
  bool filtering_ = false;                  // on_x_event is installed
  int shape_event_base_ = -1;               // the X shape extension's first event; -1: none
  unsigned long watched_frame_ = 0;         // the outermost window whose cuts are heard of
  std::optional<PixelRect> frame_cut_box_;  // the box of its cut, as last heard
  std::vector<gulong> geometry_handlers_;
  std::vector<std::function<void()>> geometry_watchers_;
  guint geometry_idle_ = 0;
  std::optional<DrawnArea> drawn_;                  // nullopt until the first report
  DrawnArea reach_{};
  std::optional<std::vector<PixelRect>> bounding_;  // the bounding shape set now; nullopt: none
  std::optional<std::vector<PixelRect>> pending_bounding_;  // a larger one, for the next paint
  gulong paint_handler_ = 0;
  // A growth waits for the paint that shows it at most this long: should the page draw less than
  // it reports (or not be drawn at all), the notch still shows as reported.
  static constexpr guint kPaintWaitLimitMs = 3000;
  guint paint_wait_timer_ = 0;
  std::optional<DrawnArea> cut_from_;  // the outline the cut was last made from (without a compositor)
  // Until the page's first report the window is not mapped: whole, its transparent rest would show
  // black (or shadowed) around the pill. A show asked for meanwhile waits (`map_held_`) for that
  // report, or for `first_map_timer_` should the page never report.
  std::chrono::milliseconds first_map_hold_limit_;
  bool holding_first_map_ = true;
  bool map_held_ = false;
  guint first_map_timer_ = 0;
  OpeningPresses presses_{system_clock()};
  PressDragHandler press_drag_;
  GtkWidget* content_ = nullptr;
  std::vector<gulong> pointer_handlers_;
};

}  // namespace quorvel

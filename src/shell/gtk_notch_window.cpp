#include "shell/gtk_notch_window.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include "platform/linux/x11_tree.hpp"
// Xlib's `Status` macro would shadow the host's result type below.
#undef Status

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <iterator>
#include <string_view>
#include <utility>

#include "shell/notch_outline.hpp"
#include "shell/painted_notch.hpp"
#include "shell/window_hints.hpp"

namespace quorvel {

namespace {

Status gone() { return fail("The notch window is gone."); }

}  // namespace

void lock_size(GtkWindow* window, int width, int height) {
  // Equal minimum and maximum size: the user cannot resize it, yet the host can. (GTK's own
  // non-resizable mode sizes the window by its content's natural size, which the web view keeps
  // at its old allocation, so the window would never shrink.)
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = width;
  geometry.min_height = geometry.max_height = height;
  gtk_window_set_geometry_hints(window, nullptr, &geometry,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

namespace {

// A region in logical pixels covering the physical rectangle (rounded outwards); empty for an
// empty rectangle.
cairo_region_t* logical_region(const PixelRect& rect, double s) {
  cairo_region_t* region = cairo_region_create();
  if (rect.width > 0 && rect.height > 0) {
    int x0 = static_cast<int>(std::floor(rect.x / s));
    int y0 = static_cast<int>(std::floor(rect.y / s));
    int x1 = static_cast<int>(std::ceil((static_cast<double>(rect.x) + rect.width) / s));
    int y1 = static_cast<int>(std::ceil((static_cast<double>(rect.y) + rect.height) / s));
    cairo_rectangle_int_t r{x0, y0, x1 - x0, y1 - y0};
    cairo_region_union_rectangle(region, &r);
  }
  return region;
}

// A window and its ancestors up to the one whose parent is the root: the window manager's frame, or
// the window itself without a reparenting window manager. Within an X error trap: a frame may go at
// any time, which ends the chain there.
using WindowChain = linux_impl::XAncestry;

WindowChain chain_to_root(Display* display, ::Window window) { return linux_impl::x_ancestry(display, window, 8); }

// Whether a shape made of `after` covers a pixel that one made of `before` did not.
bool gains_area(const std::vector<PixelRect>& before, const std::vector<PixelRect>& after) {
  const auto region_of = [](const std::vector<PixelRect>& rects) {
    cairo_region_t* region = cairo_region_create();
    for (const PixelRect& r : rects) {
      const cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
      cairo_region_union_rectangle(region, &rect);
    }
    return region;
  };
  cairo_region_t* gained = region_of(after);
  cairo_region_t* had = region_of(before);
  cairo_region_subtract(gained, had);
  const bool gains = !cairo_region_is_empty(gained);
  cairo_region_destroy(had);
  cairo_region_destroy(gained);
  return gains;
}

}  // namespace

GtkNotchWindow::GtkNotchWindow(GtkWindow* window, std::chrono::milliseconds first_map_hold_limit)
    : window_(window), first_map_hold_limit_(first_map_hold_limit) {
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  // A compositor started or stopped later changes whether the window must be cut.
  screen_ = gtk_widget_get_screen(GTK_WIDGET(window_));
  composited_handler_ = g_signal_connect(
      screen_, "composited-changed",
      G_CALLBACK(+[](GdkScreen*, gpointer self) { static_cast<GtkNotchWindow*>(self)->apply_bounding_shape(); }), this);
  map_handler_ = g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                                    static_cast<GtkNotchWindow*>(self)->on_mapped();
                                    return FALSE;
                                  }),
                                  this);
  // On the window's content (the page's view), ahead of the view's own handling.
  if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(window_))) {
    content_ = content;
    g_object_add_weak_pointer(G_OBJECT(content_), reinterpret_cast<gpointer*>(&content_));
    for (const char* name : {"button-press-event", "button-release-event", "motion-notify-event"})
      pointer_handlers_.push_back(g_signal_connect(content_, name, G_CALLBACK(on_pointer_event), this));
  }
}

GtkNotchWindow::~GtkNotchWindow() {
  if (geometry_idle_) g_source_remove(geometry_idle_);
  if (shadow_timer_) g_source_remove(shadow_timer_);
  if (filtering_) gdk_window_remove_filter(nullptr, on_x_event, this);
  if (first_map_timer_) g_source_remove(first_map_timer_);
  stop_paint_wait();
  if (screen_ && composited_handler_) g_signal_handler_disconnect(screen_, composited_handler_);
  if (content_) {
    for (gulong handler : pointer_handlers_) g_signal_handler_disconnect(content_, handler);
    g_object_remove_weak_pointer(G_OBJECT(content_), reinterpret_cast<gpointer*>(&content_));
  }
  if (window_) {
    for (gulong handler : geometry_handlers_) g_signal_handler_disconnect(window_, handler);
    if (map_handler_) g_signal_handler_disconnect(window_, map_handler_);
    if (paint_handler_) g_signal_handler_disconnect(window_, paint_handler_);
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
}

bool GtkNotchWindow::watch_geometry(std::function<void()> changed) {
  if (!window_) return false;
  if (geometry_handlers_.empty()) {
    const auto on_event = +[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
      static_cast<GtkNotchWindow*>(self)->geometry_changed();
      return FALSE;
    };
    const auto on_signal = +[](GtkWidget*, gpointer self) { static_cast<GtkNotchWindow*>(self)->geometry_changed(); };
    const auto on_notify =
        +[](GObject*, GParamSpec*, gpointer self) { static_cast<GtkNotchWindow*>(self)->geometry_changed(); };
    geometry_handlers_.push_back(g_signal_connect(window_, "configure-event", G_CALLBACK(on_event), this));
    for (const char* name : {"show", "hide", "map", "unmap", "realize"})
      geometry_handlers_.push_back(g_signal_connect(window_, name, G_CALLBACK(on_signal), this));
    // Minimised and restored: what is_visible() answers.
    geometry_handlers_.push_back(g_signal_connect(window_, "window-state-event", G_CALLBACK(on_event), this));
    geometry_handlers_.push_back(g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_notify), this));
  }
  geometry_watchers_.push_back(std::move(changed));
  return true;
}

void GtkNotchWindow::geometry_changed() {
  if (geometry_watchers_.empty() || geometry_idle_) return;
  geometry_idle_ = g_idle_add(tell_geometry_watchers, this);
}

gboolean GtkNotchWindow::tell_geometry_watchers(gpointer self) {
  auto* window = static_cast<GtkNotchWindow*>(self);
  window->geometry_idle_ = 0;
  for (const auto& watcher : window->geometry_watchers_) watcher();
  return G_SOURCE_REMOVE;
}

Status GtkNotchWindow::set_drawn_area(const DrawnArea& area, const DrawnArea& reach) {
  if (!window_) return gone();
  drawn_ = area;
  reach_ = reach;
  apply_bounding_shape();
  return {};
}

namespace {
// Under a compositor the cut leaves this much beside the outline, where the page's soft edges are
// drawn: the compositor blends them over the desktop. (Without one they would show over black.)
constexpr std::int32_t kSoftEdgePx = 2;
}  // namespace

void GtkNotchWindow::apply_bounding_shape() {
  if (!window_) return;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!native) return;  // the window is realized as it is made; until then there is nothing to cut
  if (!drawn_) return;  // whole until the page's first report: what it draws before is kept
  std::vector<PixelRect> wanted;
  {
    const PixelRect size = frame();
    wanted = outline_rects(*drawn_, size.width, size.height);
    if (gdk_screen_is_composited(screen_)) {
      // The page's frames reach the screen on their own time, after its reports: what may still be
      // shown stays inside the cut until the page says it is gone.
      std::vector<PixelRect> reach = outline_rects(reach_, size.width, size.height);
      wanted.insert(wanted.end(), reach.begin(), reach.end());
      wanted = grown_rects(wanted, kSoftEdgePx, size.width, size.height);
    }
  }
  pending_bounding_.reset();
  if (bounding_ && wanted == *bounding_) return;
  // Without a compositor, what comes into view shows nothing until the window is painted there:
  // X keeps no pixels of a part cut away, so a frame painted before is gone there, and a paint
  // after the cut takes a while to reach the screen. A cut that grows is made in a paint of the
  // window, once the page's frame is painted and before the paint is put on the screen, as far as
  // that frame has drawn the notch (see cut_in_paint()); one that only loses area is made at once.
  if (bounding_ && !gdk_screen_is_composited(screen_) && gains_area(*bounding_, wanted)) {
    pending_bounding_ = std::move(wanted);
    // Counted from the first growth still waiting, so that an outline growing report by report
    // cannot put it off.
    if (!paint_wait_timer_)
      paint_wait_timer_ = g_timeout_add(kPaintWaitLimitMs, +[](gpointer self) -> gboolean {
        auto* window = static_cast<GtkNotchWindow*>(self);
        window->paint_wait_timer_ = 0;
        window->grow_unpainted();
        return G_SOURCE_REMOVE;
      }, this);
    if (!paint_handler_)
      paint_handler_ = g_signal_connect_after(window_, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer self) {
                                                static_cast<GtkNotchWindow*>(self)->cut_in_paint(cr);
                                                return FALSE;
                                              }),
                                              this);
    gtk_widget_queue_draw(GTK_WIDGET(window_));
    return;
  }
  stop_paint_wait();
  cut_from_ = drawn_;
  set_bounding_shape(std::move(wanted), false);
}

void GtkNotchWindow::stop_paint_wait() {
  if (paint_wait_timer_) g_source_remove(paint_wait_timer_);
  paint_wait_timer_ = 0;
}

void GtkNotchWindow::grow_unpainted() {
  if (!pending_bounding_ || !window_) return;
  std::vector<PixelRect> wanted = std::move(*pending_bounding_);
  pending_bounding_.reset();
  cut_from_ = drawn_;
  set_bounding_shape(std::move(wanted), true);
}

namespace {

// What of `area` the frame `cr` has just drawn holds (see painted_part()), read back from the surface
// it draws into; all of it when that cannot be read.
DrawnArea painted_in(cairo_t* cr, const DrawnArea& area) {
  const PixelRect& box = area.box;
  if (box.width <= 0 || box.height <= 0) return area;
  cairo_surface_t* target = cairo_get_target(cr);
  double x = box.x, y = box.y;
  cairo_user_to_device(cr, &x, &y);
  const cairo_rectangle_int_t extents{static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)), box.width,
                                      box.height};
  cairo_surface_flush(target);
  cairo_surface_t* image = cairo_surface_map_to_image(target, &extents);
  DrawnArea painted = area;
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS && cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32 &&
      cairo_image_surface_get_width(image) == box.width && cairo_image_surface_get_height(image) == box.height) {
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    painted = painted_part(area, [&](std::int32_t px, std::int32_t py) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::ptrdiff_t>(py - box.y) * stride);
      return (row[px - box.x] >> 24) != 0;  // premultiplied ARGB: any alpha is paint
    });
  }
  cairo_surface_unmap_image(target, image);
  return painted;
}

}  // namespace

// The cut grows only as far as this paint has drawn the notch. The page counts an outline as shown
// some frames after laying it out, but on a busy machine its frames reach this process later than
// that: cut to the page's word alone, the window showed the panel's last frame mid-growth with the
// rest of the cut black. What the frame has not painted yet waits for a later paint.
void GtkNotchWindow::cut_in_paint(cairo_t* cr) {
  if (!pending_bounding_ || !window_ || !drawn_) return;
  // Only a notch growing where it stands, or coming where nothing was shown, is measured so: one
  // that moves to another dock is drawn there by frames the page's outline does not describe yet,
  // and is cut as the page reports it. (The window's first frames after it is mapped, or after its
  // page started again, are empty: cut to the report alone, the pill first showed as a black
  // shape for as long as the page took to draw it.)
  const PixelRect& box = drawn_->box;
  const bool from_nothing = !cut_from_ || cut_from_->box.width <= 0 || cut_from_->box.height <= 0;
  const bool growing_in_place = from_nothing || (cut_from_->edge == drawn_->edge && box.x <= cut_from_->box.x &&
                                                 box.y <= cut_from_->box.y &&
                                                 cut_from_->box.x + cut_from_->box.width <= box.x + box.width &&
                                                 cut_from_->box.y + cut_from_->box.height <= box.y + box.height);
  const DrawnArea painted = growing_in_place ? painted_in(cr, *drawn_) : *drawn_;
  if (painted == *drawn_) {
    stop_paint_wait();
    grow_unpainted();
    return;
  }
  const PixelRect size = frame();
  std::vector<PixelRect> part = outline_rects(painted, size.width, size.height);
  if (bounding_ && gains_area(*bounding_, part)) {
    cut_from_ = painted;
    set_bounding_shape(std::move(part), true);
  }
}

void GtkNotchWindow::set_bounding_shape(std::vector<PixelRect> wanted, bool frames_too) {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!native) return;
  // The cut is made on the X window itself, not through GDK: GDK would also clip its own drawing to
  // the shape, and WebKit's composited view then draws its frame into that clip mirrored top to
  // bottom, so the pill and the panel's title bar stayed empty. X alone clips what shows.
  Display* display = GDK_WINDOW_XDISPLAY(native);
  const ::Window xid = GDK_WINDOW_XID(native);
  // A reparenting window manager cuts its frame to the window's cut on its own time; until then
  // what the window gained stays hidden, and shows unpainted once the frame grows. So the windows
  // around it grow with it, here, in the same requests as the window's paint. (Where they are is
  // asked of the server first, so that the cuts and the paint reach it together.)
  std::vector<std::pair<::Window, std::pair<int, int>>> around;
  GdkDisplay* gdk_display = gdk_window_get_display(native);
  gdk_x11_display_error_trap_push(gdk_display);  // a frame may go at any time
  if (frames_too) {
    const WindowChain chain = chain_to_root(display, xid);
    for (std::size_t i = 1; i < chain.windows.size(); ++i) {
      int x = 0, y = 0;
      ::Window child = 0;
      if (XTranslateCoordinates(display, xid, chain.windows[i], 0, 0, &x, &y, &child))
        around.push_back({chain.windows[i], {x, y}});
    }
  }
  // Within the window, so each fits X's 16-bit fields. The outline's rectangles are banded; those
  // of two outlines and their soft edges overlap.
  std::vector<XRectangle> cut;
  cut.reserve(wanted.size());
  for (const PixelRect& r : wanted)
    cut.push_back({static_cast<short>(std::clamp(r.x, 0, SHRT_MAX)), static_cast<short>(std::clamp(r.y, 0, SHRT_MAX)),
                   static_cast<unsigned short>(std::clamp(r.width, 0, USHRT_MAX)),
                   static_cast<unsigned short>(std::clamp(r.height, 0, USHRT_MAX))});
  XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, cut.data(), static_cast<int>(cut.size()), ShapeSet,
                          gdk_screen_is_composited(screen_) ? Unsorted : YXBanded);
  for (const auto& [frame, at] : around)
    XShapeCombineShape(display, frame, ShapeBounding, at.first, at.second, xid, ShapeBounding, ShapeUnion);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  bounding_ = std::move(wanted);
}

// A reparenting window manager cuts its frame to the window's cut on its own time. Meanwhile the frame
// is larger than the window, and where the window no longer covers it the X server paints the frame's
// background: opaque black. xcompmgr then shows that black outside the new cut, and keeps it now and
// then (two cuts in five when the manager is late) even after the frame is cut too, until that part of
// the screen is drawn again for another reason: seconds later, or never. So each time the outermost
// window's cut loses area, the screen over it is asked to be drawn again; the ask follows the cut in
// the X server's order, so the compositor draws what the cut window shows by then.
void GtkNotchWindow::watch_frame_cut() {
  if (!window_) return;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!native || !GDK_IS_X11_WINDOW(native)) return;
  GdkDisplay* gdk_display = gdk_window_get_display(native);
  Display* display = GDK_WINDOW_XDISPLAY(native);
  if (!filtering_) {
    int error_base = 0;
    if (!XShapeQueryExtension(display, &shape_event_base_, &error_base)) return;
    gdk_window_add_filter(nullptr, on_x_event, this);
    filtering_ = true;
  }
  gdk_x11_display_error_trap_push(gdk_display);  // a frame may go at any time
  const WindowChain chain = chain_to_root(display, GDK_WINDOW_XID(native));
  const ::Window outermost = chain.windows.empty() ? 0 : chain.windows.back();
  if (outermost && outermost != watched_frame_) {
    XShapeSelectInput(display, outermost, ShapeNotifyMask);
    Bool bounding_shaped = False, clip_shaped = False;
    int x = 0, y = 0, clip_x = 0, clip_y = 0;
    unsigned int width = 0, height = 0, clip_width = 0, clip_height = 0;
    if (XShapeQueryExtents(display, outermost, &bounding_shaped, &x, &y, &width, &height, &clip_shaped, &clip_x,
                           &clip_y, &clip_width, &clip_height)) {
      frame_cut_box_ = PixelRect{x, y, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    } else {
      frame_cut_box_.reset();
    }
    watched_frame_ = outermost;
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

GdkFilterReturn GtkNotchWindow::on_x_event(GdkXEvent* native_event, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkNotchWindow*>(self);
  const auto* event = static_cast<const XEvent*>(native_event);
  if (event->type != window->shape_event_base_ + ShapeNotify) return GDK_FILTER_CONTINUE;
  const auto* cut = reinterpret_cast<const XShapeEvent*>(event);
  if (cut->window != window->watched_frame_ || cut->kind != ShapeBounding) return GDK_FILTER_CONTINUE;
  const PixelRect box{cut->x, cut->y, static_cast<std::int32_t>(cut->width), static_cast<std::int32_t>(cut->height)};
  const bool shrank = window->frame_cut_box_ && shape_shrinks({*window->frame_cut_box_}, {box});
  window->frame_cut_box_ = box;
  if (shrank) window->ask_redraw_around_frame(0);
  return GDK_FILTER_CONTINUE;
}

// picom (and compton before it) shadows the whole window, however transparent, unless its frame
// says _COMPTON_SHADOW 0. xcompmgr shadows no window with an alpha channel, yet at times makes a
// shadow for a new window before it sees its alpha channel (when the frame is moved before it is
// mapped) and then keeps it for good: a dark block behind the whole transparent window. It lets it
// go when the frame's _NET_WM_WINDOW_OPACITY changes, which it hears of only once it has taken the
// mapped frame in, on its own time (seconds later on a loaded machine): hence the retellings after
// each map, ever further apart. Nor does it always draw again where the shadow lay outside the
// window: each telling also asks the screen around the frame to be drawn again (an exposure of the
// root window there, which a compositor answers by drawing the area anew).
namespace {
constexpr guint kShadowRetellGapsMs[] = {100, 150, 250, 500, 1000, 2000, 4000};  // told 0.1 s to 8 s after
}  // namespace

void GtkNotchWindow::on_mapped() {
  watch_frame_cut();
  refuse_compositor_shadow();
  if (shadow_timer_) g_source_remove(shadow_timer_);
  shadow_retells_ = 0;
  shadow_timer_ = g_timeout_add(kShadowRetellGapsMs[0], refuse_shadow_again, this);
}

gboolean GtkNotchWindow::refuse_shadow_again(gpointer self) {
  auto* window = static_cast<GtkNotchWindow*>(self);
  window->refuse_compositor_shadow();
  window->shadow_timer_ = 0;
  if (++window->shadow_retells_ < std::size(kShadowRetellGapsMs))
    window->shadow_timer_ = g_timeout_add(kShadowRetellGapsMs[window->shadow_retells_], refuse_shadow_again, self);
  return G_SOURCE_REMOVE;
}

void GtkNotchWindow::refuse_compositor_shadow() {
  if (!window_ || !gtk_widget_get_mapped(GTK_WIDGET(window_))) return;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!native || !GDK_IS_X11_WINDOW(native)) return;
  GdkDisplay* gdk_display = gdk_window_get_display(native);
  Display* display = GDK_WINDOW_XDISPLAY(native);
  const Atom shadow = XInternAtom(display, "_COMPTON_SHADOW", False);
  const Atom opacity = XInternAtom(display, "_NET_WM_WINDOW_OPACITY", False);
  const long none = 0, opaque = 0xFFFFFFFF;
  // Up to the window whose parent is the root: the frame, or this window without a reparenting
  // window manager. Marked all the way, so whichever one a compositor reads says the same.
  gdk_x11_display_error_trap_push(gdk_display);  // a frame may go at any time
  for (::Window window : chain_to_root(display, GDK_WINDOW_XID(native)).windows) {
    XChangeProperty(display, window, shadow, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&none), 1);
    XChangeProperty(display, window, opacity, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&opaque), 1);
  }
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
  // Room for any shadow a compositor may have drawn beside the frame.
  constexpr int kShadowReach = 64;
  ask_redraw_around_frame(kShadowReach);
}

void GtkNotchWindow::ask_redraw_around_frame(int around) {
  if (!window_ || !gtk_widget_get_mapped(GTK_WIDGET(window_)) || !gdk_screen_is_composited(screen_)) return;
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!native || !GDK_IS_X11_WINDOW(native)) return;
  GdkDisplay* gdk_display = gdk_window_get_display(native);
  Display* display = GDK_WINDOW_XDISPLAY(native);
  gdk_x11_display_error_trap_push(gdk_display);  // a frame may go at any time
  const WindowChain chain = chain_to_root(display, GDK_WINDOW_XID(native));
  ::Window geometry_root = 0;
  int x = 0, y = 0;
  unsigned int width = 0, height = 0, border = 0, depth = 0;
  if (!chain.windows.empty() && chain.root &&
      XGetGeometry(display, chain.windows.back(), &geometry_root, &x, &y, &width, &height, &border, &depth))
    XClearArea(display, chain.root, x - around, y - around, width + 2 * around, height + 2 * around, True);
  gdk_x11_display_error_trap_pop_ignored(gdk_display);
}

Status GtkNotchWindow::set_click_through(bool ignore) {
  return apply_input_shape(ignore ? InputShape::Empty : InputShape::Whole, {});
}

Status GtkNotchWindow::set_input_region(std::optional<PixelRect> rect) {
  if (!rect) return apply_input_shape(InputShape::Whole, {});
  return apply_input_shape(InputShape::Rect, *rect);
}

Status GtkNotchWindow::apply_input_shape(InputShape shape, const PixelRect& rect) {
  if (!window_) return gone();
  bool same_rect = rect.x == shape_rect_.x && rect.y == shape_rect_.y && rect.width == shape_rect_.width &&
                   rect.height == shape_rect_.height;
  if (shape == shape_ && (shape != InputShape::Rect || same_rect)) return {};
  GtkWidget* widget = GTK_WIDGET(window_);
  if (shape == InputShape::Whole) {
    // No shape: the whole window takes input.
    gtk_widget_input_shape_combine_region(widget, nullptr);
  } else {
    // Empty for click-through: every click passes.
    cairo_region_t* region = logical_region(shape == InputShape::Rect ? rect : PixelRect{}, scale_factor());
    gtk_widget_input_shape_combine_region(widget, region);
    cairo_region_destroy(region);
  }
  shape_ = shape;
  shape_rect_ = rect;
  return {};
}

bool GtkNotchWindow::is_visible() const {
  if (!window_) return false;
  if (map_held_) return true;  // shown as soon as the page has reported
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) return false;
  // Minimised by the window manager, it is shown nowhere: the next show brings it back.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  return !gdk || !(gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

bool GtkNotchWindow::is_on_screen() const { return !map_held_ && is_visible(); }

Status GtkNotchWindow::show() {
  if (!window_) return gone();
  if (holding_first_map_) {
    // Mapped before the page's cut is known, the whole window would show for a moment; the page's
    // script runs all the same, and its first frame is drawn once the window is mapped, inside the
    // cut (frames drawn before into a cut away window are lost for good).
    map_held_ = true;
    if (!first_map_timer_) {
      const auto ms = std::clamp<std::chrono::milliseconds::rep>(first_map_hold_limit_.count(), 0, G_MAXUINT);
      first_map_timer_ = g_timeout_add(static_cast<guint>(ms), first_map_overdue, this);
    }
    return {};
  }
  map_now();
  return {};
}

void GtkNotchWindow::map_now() {
  // Every show brings the notch back where the user is: out of the minimised state (a window
  // manager may minimise even a window that asks not to be), onto every workspace again when the
  // window manager moved it to one, and mapped.
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  put_on_every_workspace(window_);
}

std::optional<LogicalPoint> GtkNotchWindow::pointer_now() const {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(GTK_WIDGET(window_)) : nullptr;
  GdkSeat* seat = gdk ? gdk_display_get_default_seat(gdk_window_get_display(gdk)) : nullptr;
  GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!device) return std::nullopt;
  double x = 0, y = 0;
  gdk_window_get_device_position_double(gdk, device, &x, &y, nullptr);
  return LogicalPoint{x, y};
}

void GtkNotchWindow::set_opening(std::optional<LogicalBox> pill) {
  if (!pill) return presses_.opening_ended();
  presses_.opening_started(*pill, pointer_now());
}

void GtkNotchWindow::hover_opening(const LogicalBox& pill) { presses_.opening_started(pill, pointer_now()); }

void GtkNotchWindow::tell_press_drag(PressDrag step, double x_root, double y_root) {
  if (!press_drag_) return;
  const double s = scale_factor();
  press_drag_(step, static_cast<std::int32_t>(std::lround(x_root * s)),
              static_cast<std::int32_t>(std::lround(y_root * s)));
}

gboolean GtkNotchWindow::on_pointer_event(GtkWidget* widget, GdkEvent* event, gpointer self) {
  auto* window = static_cast<GtkNotchWindow*>(self);
  OpeningPresses& presses = window->presses_;
  // Window-relative (the view fills the window), whichever of its own windows the event came to.
  const auto at = [widget](double x_root, double y_root) {
    gint left = 0, top = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(gtk_widget_get_toplevel(widget))) gdk_window_get_origin(gdk, &left, &top);
    return LogicalPoint{x_root - left, y_root - top};
  };
  switch (event->type) {
    case GDK_MOTION_NOTIFY: {
      const GdkEventMotion& motion = event->motion;
      const auto drag = presses.moved(at(motion.x_root, motion.y_root), (motion.state & GDK_BUTTON1_MASK) != 0);
      if (drag != OpeningPresses::Drag::Idle)
        window->tell_press_drag(drag == OpeningPresses::Drag::Begins ? PressDrag::Began : PressDrag::Moved,
                                motion.x_root, motion.y_root);
      return FALSE;
    }
    case GDK_BUTTON_PRESS:
      return presses.pressed(at(event->button.x_root, event->button.y_root), event->button.button);
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
      return presses.holds(event->button.button);
    case GDK_BUTTON_RELEASE: {
      const OpeningPresses::Release release = presses.released(event->button.button);
      if (release == OpeningPresses::Release::EndsDrag)
        window->tell_press_drag(PressDrag::Ended, event->button.x_root, event->button.y_root);
      return release != OpeningPresses::Release::ToPage;
    }
    default:
      return FALSE;
  }
}

void GtkNotchWindow::notch_reported(bool on_screen) { presses_.progressed(on_screen); }

void GtkNotchWindow::page_reported() {
  if (holding_first_map_) end_first_map_hold();
}

void GtkNotchWindow::end_first_map_hold() {
  holding_first_map_ = false;
  if (first_map_timer_) g_source_remove(first_map_timer_);
  first_map_timer_ = 0;
  if (!window_ || !map_held_) return;
  map_held_ = false;
  map_now();
  // Asked for while the show was held: kept above once mapped.
  reassert_topmost();
}

gboolean GtkNotchWindow::first_map_overdue(gpointer self) {
  auto* window = static_cast<GtkNotchWindow*>(self);
  window->first_map_timer_ = 0;
  window->end_first_map_hold();
  return G_SOURCE_REMOVE;
}

Status GtkNotchWindow::hide() {
  if (!window_) return gone();
  map_held_ = false;  // a show still held is taken back
  gtk_widget_hide(GTK_WIDGET(window_));
  return {};
}

Status GtkNotchWindow::set_always_on_top(bool) {
  if (!window_) return gone();
  // Its type keeps the window above application windows (a dock, see window_hints.hpp); the
  // "above" state would cost new windows under its transparent rest the keyboard on metacity.
  return {};
}

void GtkNotchWindow::reassert_topmost() {
  if (!window_) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk) return;
  // A restack only: raising never activates or focuses the window. Asked as a pager asks where the
  // window manager takes such requests: metacity ignores a window's own raise while a window with
  // a later user time is active (and marks it as demanding attention instead).
  GdkScreen* screen = gdk_window_get_screen(gdk);
  if (!GDK_IS_X11_WINDOW(gdk) ||
      !gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_RESTACK_WINDOW"))) {
    gdk_window_raise(gdk);
    return;
  }
  Display* display = GDK_WINDOW_XDISPLAY(gdk);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(gdk);
  event.xclient.message_type = XInternAtom(display, "_NET_RESTACK_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;  // the source: a pager, for the user
  event.xclient.data.l[1] = 0;  // no sibling: the top of the window's layer
  event.xclient.data.l[2] = Above;
  XSendEvent(display, GDK_WINDOW_XID(gdk_screen_get_root_window(screen)), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

void GtkNotchWindow::keep_above_others(bool on) {
  if (!window_) return;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!on && kept_above_ && gdk && GDK_IS_X11_WINDOW(gdk) &&
      std::string_view(gdk_x11_screen_get_window_manager_name(gdk_window_get_screen(gdk))) == "Fluxbox") {
    // fluxbox puts a window that leaves the state among the normal windows whatever its type, where
    // every application window covers it; there the notch keeps it (fluxbox gives a new window the
    // keyboard whatever covers it).
    return;
  }
  // Asked again while held, the state is asked off and on: window managers that raise no window
  // that asks without the keyboard (fluxbox) move it to the top of its layer only on the way in.
  if (on && kept_above_) gtk_window_set_keep_above(window_, FALSE);
  gtk_window_set_keep_above(window_, on);
  kept_above_ = on;
}

Status GtkNotchWindow::set_frame(const PixelRect& frame) {
  if (!window_) return gone();
  double s = scale_factor();
  int w = std::max(1, static_cast<int>(std::lround(frame.width / s)));
  int h = std::max(1, static_cast<int>(std::lround(frame.height / s)));
  gtk_window_move(window_, static_cast<int>(std::lround(frame.x / s)), static_cast<int>(std::lround(frame.y / s)));
  lock_size(window_, w, h);
  gtk_window_resize(window_, w, h);
  geometry_changed();      // GTK answers the new position at once, before the window manager confirms it
  apply_bounding_shape();  // cut within the new size
  return {};
}

PixelRect GtkNotchWindow::frame() const {
  if (!window_) return {};
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(window_, &x, &y);
  gtk_window_get_size(window_, &w, &h);
  int s = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  return {x * s, y * s, w * s, h * s};
}

double GtkNotchWindow::scale_factor() const {
  return window_ ? static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_))) : 1.0;
}

std::optional<std::uint64_t> GtkNotchWindow::native_handle() const {
  if (!window_) return std::nullopt;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return std::nullopt;
  return static_cast<std::uint64_t>(gdk_x11_window_get_xid(gdk));
}

}  // namespace quorvel

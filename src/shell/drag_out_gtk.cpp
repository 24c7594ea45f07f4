#include "shell/drag_out_gtk.hpp"

#include <string>
#include <vector>

namespace quorvel {

struct GtkDragSource::State {
  GtkWidget* widget = nullptr;
  GdkDragContext* context = nullptr;  // the drag under way, not referenced
  std::vector<std::string> uris;
  GdkPixbuf* preview = nullptr;
  std::function<void(bool)> done;
  bool failed = false;  // GTK reported the drag as failed (no target, cancelled, refused)
  gulong handlers[4] = {};

  void finish(bool dropped) {
    context = nullptr;
    failed = false;
    uris.clear();
    g_clear_object(&preview);
    if (auto callback = std::exchange(done, nullptr)) callback(dropped);
  }
};

namespace {

GdkPixbuf* pixbuf_from_png(const std::string& png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

// The drag begins once its preview is made, a moment after the press: a button let go meanwhile
// would leave GTK's drag following the pointer until the next click.
bool button_held(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(widget));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!window || !pointer) return false;
  GdkModifierType mask{};
  gdk_window_get_device_position(window, pointer, nullptr, nullptr, &mask);
  return (mask & GDK_BUTTON1_MASK) != 0;
}

// The webview starts drags of its own; only the one begun here is answered.
void on_begin(GtkWidget*, GdkDragContext* context, gpointer data) {
  auto* state = static_cast<GtkDragSource::State*>(data);
  if (context != state->context) return;
  if (state->preview) gtk_drag_set_icon_pixbuf(context, state->preview, 0, 0);
}

void on_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* selection, guint, guint,
                 gpointer data) {
  auto* state = static_cast<GtkDragSource::State*>(data);
  if (context != state->context) return;
  std::vector<gchar*> list;
  for (auto& uri : state->uris) list.push_back(uri.data());
  list.push_back(nullptr);
  gtk_selection_data_set_uris(selection, list.data());
  g_signal_stop_emission_by_name(widget, "drag-data-get");
}

gboolean on_failed(GtkWidget*, GdkDragContext* context, GtkDragResult, gpointer data) {
  auto* state = static_cast<GtkDragSource::State*>(data);
  if (context == state->context) state->failed = true;
  return FALSE;  // GTK's own "snap back" animation still runs
}

// X11 reports a drop as succeeded when it was merely released over nothing: only a drag that
// did not fail and that the target finished counts as dropped.
void on_end(GtkWidget*, GdkDragContext* context, gpointer data) {
  auto* state = static_cast<GtkDragSource::State*>(data);
  if (context != state->context) return;
  state->finish(!state->failed && gdk_drag_drop_succeeded(context));
}

void on_widget_gone(gpointer data, GObject*) {
  auto* state = static_cast<GtkDragSource::State*>(data);
  state->widget = nullptr;
  state->finish(false);
}

}  // namespace

GtkDragSource::GtkDragSource(GtkWidget* widget) : state_(std::make_shared<State>()) {
  state_->widget = widget;
  g_object_weak_ref(G_OBJECT(widget), on_widget_gone, state_.get());
  state_->handlers[0] = g_signal_connect_after(widget, "drag-begin", G_CALLBACK(on_begin), state_.get());
  state_->handlers[1] = g_signal_connect(widget, "drag-data-get", G_CALLBACK(on_data_get), state_.get());
  state_->handlers[2] = g_signal_connect(widget, "drag-end", G_CALLBACK(on_end), state_.get());
  state_->handlers[3] = g_signal_connect(widget, "drag-failed", G_CALLBACK(on_failed), state_.get());
}

GtkDragSource::~GtkDragSource() {
  if (!state_->widget) return;
  for (gulong id : state_->handlers) g_signal_handler_disconnect(state_->widget, id);
  g_object_weak_unref(G_OBJECT(state_->widget), on_widget_gone, state_.get());
}

Status GtkDragSource::begin(const std::vector<std::string>& paths, const std::string& preview_png,
                            std::function<void(bool)> done) {
  if (!state_->widget) return fail("the notch window is gone");
  if (!button_held(state_->widget)) return fail("the button was let go before the drag began");
  if (state_->context) state_->finish(false);  // a drag whose end GTK never reported
  std::vector<std::string> uris;
  for (const auto& path : paths) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri) uris.emplace_back(uri);
    g_free(uri);
  }
  if (uris.empty()) return fail("no file can be dragged");
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  state_->uris = std::move(uris);
  state_->preview = pixbuf_from_png(preview_png);
  state_->done = std::move(done);
  // The drag continues the press the page is handling; GTK takes the current event's pointer.
  // gtk_get_current_event() hands over a copy, which is ours to free.
  GdkEvent* event = gtk_get_current_event();
  GdkDragContext* context =
      gtk_drag_begin_with_coordinates(state_->widget, targets, GDK_ACTION_COPY, 1, event, -1, -1);
  if (event) gdk_event_free(event);
  gtk_target_list_unref(targets);
  if (!context) {
    state_->done = nullptr;
    state_->finish(false);
    return fail("the drag could not start");
  }
  state_->context = context;
  state_->failed = false;
  // drag-begin ran inside gtk_drag_begin, before the context was known here.
  if (state_->preview) gtk_drag_set_icon_pixbuf(context, state_->preview, 0, 0);
  return {};
}

}  // namespace quorvel

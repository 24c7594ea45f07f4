/*
 * Claims drags offering URIs on a widget and reports them to a handler as Enter, Over, Leave and
 * Drop events, while other drags fall through to the widget's own handling. One heap FileDrop per
 * widget holds the handler, the URI target list and the hover state shared by the four signal
 * handlers. Motion reports Enter and then Over. A leave is delayed to an idle callback so that a
 * drop right after it can cancel it. A drop asks for the data, and the data handler turns the URIs
 * into paths and reports Drop.
 */
#include "shell/file_drop_gtk.hpp"

#include <string>
#include <vector>

namespace quorvel {

namespace {

// awaiting_data marks a data request made by on_drop, so data the widget asked for itself is left
// to the widget.
struct FileDrop {
  FileDropHandler handler;
  GtkTargetList* targets = nullptr;
  GdkAtom uri_list = GDK_NONE;
  // Id of the idle source that will report Leave; zero when none is queued.
  guint pending_leave = 0;
  bool awaiting_data = false;
  bool hovering = false;

  ~FileDrop() {
    if (pending_leave) g_source_remove(pending_leave);
    gtk_target_list_unref(targets);
  }
};

// Only the URI targets count, not the widget's own target list.
bool offers_files(GtkWidget* widget, GdkDragContext* context, FileDrop* drop) {
  return gtk_drag_dest_find_target(widget, context, drop->targets) != GDK_NONE;
}

// Clearing the id first keeps the destructor and later handlers from removing a source that is
// already finished.
gboolean deliver_leave(gpointer data) {
  auto* drop = static_cast<FileDrop*>(data);
  drop->pending_leave = 0;
  drop->hovering = false;
  drop->handler({DragDropKind::Leave, {}});
  return G_SOURCE_REMOVE;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* drop = static_cast<FileDrop*>(data);
  if (!offers_files(widget, context, drop)) return FALSE;  // the page's own drags
  if (drop->pending_leave) {
    g_source_remove(drop->pending_leave);
    drop->pending_leave = 0;
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  // The first motion of a hover reports Enter and each later one reports Over.
  drop->handler({drop->hovering ? DragDropKind::Over : DragDropKind::Enter, {}});
  drop->hovering = true;
  return TRUE;
}

void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* drop = static_cast<FileDrop*>(data);
  if (!drop->hovering || drop->pending_leave) return;
  // GTK sends a leave right before every drop; wait for the loop to see whether one follows.
  drop->pending_leave = g_idle_add(deliver_leave, drop);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* drop = static_cast<FileDrop*>(data);
  if (!offers_files(widget, context, drop)) return FALSE;
  // Cancelling the queued leave means a drop is never preceded by a Leave.
  if (drop->pending_leave) {
    g_source_remove(drop->pending_leave);
    drop->pending_leave = 0;
  }
  drop->awaiting_data = true;
  gtk_drag_get_data(widget, context, drop->uri_list, time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
             guint time, gpointer data) {
  auto* drop = static_cast<FileDrop*>(data);
  if (!drop->awaiting_data) return;
  drop->awaiting_data = false;
  drop->hovering = false;
  // Keeps the widget's own handler from also taking this data.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::string> paths;
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** uri = uris; *uri; ++uri) {
      // Only local files have a path; other URIs give an empty one, which the handler skips.
      gchar* path = g_filename_from_uri(*uri, nullptr, nullptr);
      paths.emplace_back(path ? path : "");
      g_free(path);
    }
    g_strfreev(uris);
  }
  // Finishes as a successful copy: the source is not asked to delete anything.
  gtk_drag_finish(context, TRUE, FALSE, time);
  drop->handler({DragDropKind::Drop, std::move(paths)});
}

}  // namespace

void install_file_drop(GtkWidget* widget, FileDropHandler handler) {
  auto* drop = new FileDrop;
  drop->handler = std::move(handler);
  drop->uri_list = gdk_atom_intern_static_string("text/uri-list");
  drop->targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(drop->targets, 0);
  // A widget that is not a drop target yet (a plain window) becomes one; the webview already is.
  if (!gtk_drag_dest_get_target_list(widget)) gtk_drag_dest_set(widget, GtkDestDefaults(0), nullptr, 0, GDK_ACTION_COPY);
  g_signal_connect(widget, "drag-motion", G_CALLBACK(on_motion), drop);
  g_signal_connect(widget, "drag-leave", G_CALLBACK(on_leave), drop);
  g_signal_connect(widget, "drag-drop", G_CALLBACK(on_drop), drop);
  g_signal_connect(widget, "drag-data-received", G_CALLBACK(on_data), drop);
  // Frees the FileDrop with the widget; its destructor removes a still-queued leave so
  // deliver_leave cannot run on freed state.
  g_object_set_data_full(G_OBJECT(widget), "quorvel-file-drop", drop, [](gpointer p) { delete static_cast<FileDrop*>(p); });
}

}  // namespace quorvel

/*
 * Builds the shelf's GTK ports for a Shell. The clipboard and file picker are always set; the drag
 * source and file drop target exist only while the Shell has a webview. The drop target holds a
 * GLib weak pointer to the widget, so installing a handler after the widget is gone does nothing.
 */
#include "shell/shelf_ports_gtk.hpp"

#include "shell/clipboard_gtk.hpp"
#include "shell/drag_out_gtk.hpp"
#include "shell/file_drop_gtk.hpp"
#include "shell/file_picker_gtk.hpp"
#include "shell/gtk_handles.hpp"

namespace quorvel {

namespace {

class GtkFileDropTarget final : public FileDropTarget {
 public:
  explicit GtkFileDropTarget(GtkWidget* widget) : widget_(widget) {
    // GLib sets widget_ to null when the widget is finalized, so set_handler and the destructor
    // skip a destroyed widget.
    g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
  }
  ~GtkFileDropTarget() override {
    if (widget_) g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
  }
  void set_handler(std::function<void(const DragDropEvent&)> handler) override {
    if (widget_) install_file_drop(widget_, std::move(handler));
  }

 private:
  GtkWidget* widget_;
};

}  // namespace

void attach_shelf_ports(const Shell& shell, Ports& ports) {
  ports.clipboard = std::make_shared<GtkClipboardPort>();
  WebKitWebView* view = shell_web_view(shell);
  GtkWidget* top = view ? gtk_widget_get_toplevel(GTK_WIDGET(view)) : nullptr;
  // With no view, or when the view's topmost ancestor is not a GtkWindow, the picker gets no
  // parent window.
  ports.file_picker = std::make_shared<GtkFilePicker>(shell.event_loop(), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
  if (view) {
    // The webview fills the notch window and receives its pointer, so drags go to and from it.
    ports.drag_source = std::make_shared<GtkDragSource>(GTK_WIDGET(view));
    ports.file_drop = std::make_shared<GtkFileDropTarget>(GTK_WIDGET(view));
  }
}

}  // namespace quorvel

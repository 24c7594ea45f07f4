#pragma once
// Files dragged onto a widget (the notch's webview): drags that offer text/uri-list are taken
// from the widget's own handling and reported as DragDropEvents. Main thread only.
#include <gtk/gtk.h>

#include <functional>

#include "shelf/drop.hpp"

namespace quorvel {

using FileDropHandler = std::function<void(const DragDropEvent&)>;

// Installs the handler for the widget's lifetime. A leave that GTK reports just before a drop is
// not passed on: the drop ends the hover itself.
void install_file_drop(GtkWidget* widget, FileDropHandler handler);

}  // namespace quorvel

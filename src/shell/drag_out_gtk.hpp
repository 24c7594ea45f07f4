#pragma once
// The DragSource port: an outgoing GTK drag from the notch's webview offering the files as
// text/uri-list with the copy action. Main thread only.
#include <gtk/gtk.h>

#include <memory>

#include "platform/drag_out.hpp"

namespace quorvel {

class GtkDragSource final : public DragSource {
 public:
  // Does not own `widget`; begin() fails once GTK has destroyed it.
  explicit GtkDragSource(GtkWidget* widget);
  ~GtkDragSource() override;

  Status begin(const std::vector<std::string>& paths, const std::string& preview_png,
               std::function<void(bool dropped)> done) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quorvel

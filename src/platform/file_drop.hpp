#pragma once
// Files dragged onto the notch window, as the window system reports them. Implemented by the
// shell (GTK drag and drop with text/uri-list); main thread only.
#include <functional>
#include <string>
#include <vector>

namespace quorvel {

enum class DragDropKind { Enter, Over, Drop, Leave };

struct DragDropEvent {
  DragDropKind kind = DragDropKind::Over;
  std::vector<std::string> paths;  // Drop (and Enter when known); file names as the system gives them
};

class FileDropTarget {
 public:
  virtual ~FileDropTarget() = default;
  // Every later drag event of the window goes to `handler`, on the main thread. Set once.
  virtual void set_handler(std::function<void(const DragDropEvent&)> handler) = 0;
};

}  // namespace quorvel

#pragma once
// An outgoing drag of files from the notch window. Implemented by the shell (a GTK drag source
// offering text/uri-list with the copy action); main thread only.
#include <functional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace quorvel {

class DragSource {
 public:
  virtual ~DragSource() = default;
  // Starts dragging `paths` (absolute) with `preview_png` under the pointer (empty: no preview),
  // continuing the press of the left button, which must still be held. `done` is called exactly
  // once on the main thread when the drag ends, with true when a target took the drop. When the
  // drag cannot start (the button was let go), an error is returned and `done` is never called.
  virtual Status begin(const std::vector<std::string>& paths, const std::string& preview_png,
                       std::function<void(bool dropped)> done) = 0;
};

}  // namespace quorvel

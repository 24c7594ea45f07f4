#pragma once
// Files dragged onto the notch: the window's drag-and-drop events become Shared flags and page
// events. Main thread only; all state lives in the flags.
#include <atomic>

#include "platform/file_drop.hpp"

namespace quorvel {

class EventSink;
class NotchWindow;

// The three flags of Shared the handler works on.
struct DragDropFlags {
  std::atomic<bool>& hovered;
  std::atomic<bool>& files_hovering;
  std::atomic<bool>& drag_out_active;
};

// Sends "notch-hover", "files-hover" and "files-dropped"; turns the window's pass-through off
// while files are over it. Ignores everything but the end of a hover while a drag-out runs.
// `window` may be null; failures to emit or to switch the window are ignored.
void on_notch_drag_drop(const DragDropEvent& event, DragDropFlags flags, EventSink& events, NotchWindow* window);

}  // namespace quorvel

/*
 * Turns the notch window's drag-and-drop events into the shared flags and page events: Enter and
 * Over start a files hover, Drop ends it and sends the paths, Leave ends it. While a drag-out
 * runs, each event only clears a pending files hover. All state lives in the caller's flags.
 */
#include "shelf/drop.hpp"

#include "convert/unicode.hpp"
#include "platform/events.hpp"
#include "platform/window.hpp"

namespace quorvel {

namespace {

// Sets both flags before emitting, so a following Over finds files_hovering set and does not
// repeat the events.
void begin_hover(DragDropFlags flags, EventSink& events, NotchWindow* window) {
  flags.files_hovering.store(true);
  flags.hovered.store(true);
  if (window) (void)window->set_click_through(false);
  (void)events.emit("notch-hover", true);
  (void)events.emit("files-hover", true);
}

}  // namespace

void on_notch_drag_drop(const DragDropEvent& event, DragDropFlags flags, EventSink& events, NotchWindow* window) {
  if (flags.drag_out_active.load()) {
    // One of our own shelf items coming back: end a hover, never accept it.
    if (flags.files_hovering.exchange(false)) (void)events.emit("files-hover", false);
    return;
  }
  switch (event.kind) {
    case DragDropKind::Enter:
      begin_hover(flags, events, window);
      break;
    case DragDropKind::Over:
      // Over repeats; it starts a hover only when none is marked, as after an Enter that came
      // during a drag-out.
      if (!flags.files_hovering.load()) begin_hover(flags, events, window);
      break;
    case DragDropKind::Drop: {
      flags.files_hovering.store(false);
      flags.hovered.store(true);
      if (window) (void)window->set_click_through(false);
      Json paths = Json::array();
      for (const auto& raw : event.paths) {
        // Paths empty after conversion are skipped; "files-dropped" goes out only if any remain.
        std::string text = lossy_utf8(raw);
        if (!text.empty()) paths.push_back(std::move(text));
      }
      (void)events.emit("notch-hover", true);
      (void)events.emit("files-hover", false);
      if (!paths.empty()) (void)events.emit("files-dropped", paths);
      break;
    }
    case DragDropKind::Leave:
      flags.files_hovering.store(false);
      (void)events.emit("files-hover", false);
      break;
  }
}

}  // namespace quorvel

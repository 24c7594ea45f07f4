#pragma once
// The FilePicker port over GTK's own file chooser dialog, a dialog of the notch's window.
#include <gtk/gtk.h>

#include <memory>

#include "platform/event_loop.hpp"
#include "platform/file_picker.hpp"

namespace quorvel {

class GtkFilePicker final : public FilePicker {
 public:
  // The dialog is shown on the main thread through `loop`, for `parent` (the notch's window; may be
  // null, and may go).
  GtkFilePicker(std::shared_ptr<EventLoop> loop, GtkWindow* parent);
  ~GtkFilePicker() override;
  GtkFilePicker(const GtkFilePicker&) = delete;
  GtkFilePicker& operator=(const GtkFilePicker&) = delete;

  // Blocking-pool threads only: waits for the user to close the dialog.
  std::optional<std::vector<std::string>> pick_files(std::string_view title) override;

 private:
  std::shared_ptr<EventLoop> loop_;
  // Read and cleared on the main thread alone (a weak pointer).
  GtkWindow* parent_ = nullptr;
};

}  // namespace quorvel

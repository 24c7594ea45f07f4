#pragma once
// The FilePicker port over GtkFileChooserNative (the desktop portal's dialog when there is one).
#include <memory>

#include "platform/event_loop.hpp"
#include "platform/file_picker.hpp"

namespace quorvel {

class GtkFilePicker final : public FilePicker {
 public:
  // The dialog is shown on the main thread through `loop`.
  explicit GtkFilePicker(std::shared_ptr<EventLoop> loop) : loop_(std::move(loop)) {}

  // Blocking-pool threads only: waits for the user to close the dialog.
  std::optional<std::vector<std::string>> pick_files(std::string_view title) override;

 private:
  std::shared_ptr<EventLoop> loop_;
};

}  // namespace quorvel

#pragma once
// The system's open-file dialog. Implemented by the shell (GtkFileChooserNative).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // Shows a multi-select open-file dialog titled `title` and waits until the user closes it.
  // Call it from a blocking-pool thread, never the main thread. The chosen files' full paths
  // (empty when cancelled); nullopt when no dialog could be shown.
  virtual std::optional<std::vector<std::string>> pick_files(std::string_view title) = 0;
};

}  // namespace quorvel

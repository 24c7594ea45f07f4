#pragma once
// The Clipboard port over GTK's CLIPBOARD selection. Main thread only.
#include "platform/clipboard.hpp"

namespace quorvel {

class GtkClipboardPort final : public Clipboard {
 public:
  // Waits (in a nested main loop, as GTK does) for the selection owner to hand over its text.
  std::optional<std::string> read_text() override;
  bool write_text(std::string_view text) override;
};

}  // namespace quorvel

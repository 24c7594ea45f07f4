#pragma once
// The desktop clipboard's text. Implemented by the shell (GtkClipboard); main thread only.
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The clipboard's text as UTF-8; nullopt when it holds no text or cannot be read.
  virtual std::optional<std::string> read_text() = 0;
  // Puts `text` on the clipboard; false when the clipboard did not take it.
  virtual bool write_text(std::string_view text) = 0;
};

}  // namespace quorvel

#pragma once
// The short, in-memory history of copied texts. It grows when the page asks for it (the current
// clipboard text is recorded then) and when the page writes text to the clipboard.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/json.hpp"

namespace quorvel {

class Clipboard;

struct ClipboardEntry {
  std::uint64_t id = 0;
  std::string text;
  std::string kind;  // "link", "code" or "text"
  std::uint64_t at = 0;  // Unix milliseconds
};

Json to_json(const ClipboardEntry& entry);

// "link" for http:// and https:// texts, "code" for texts with a line feed, "{" or ";", else "text".
std::string clipboard_kind(std::string_view text);

// The clipboard text as it is recorded: up to the first NUL and at most 32,769 UTF-16 units;
// nullopt for text that is not valid Unicode or whose cut would split a surrogate pair.
std::optional<std::string> take_clipboard_text(std::string_view utf8);

// Thread-safe. Newest first, at most 8 entries, no two with the same text.
class ClipboardHistory {
 public:
  static constexpr std::size_t kMaxEntries = 8;

  void record_clipboard_text(std::string_view text, std::uint64_t now_ms);
  std::vector<ClipboardEntry> entries() const;

 private:
  mutable std::mutex history_mutex_;
  std::vector<ClipboardEntry> history_;
  std::mutex counter_mutex_;  // taken only inside history_mutex_
  std::uint64_t next_id_ = 1;
};

// The one history of the process.
ClipboardHistory& process_clipboard_history();

// `clipboard_history`: records the clipboard's current text, then answers the history.
Json clipboard_history(Clipboard& clipboard, ClipboardHistory& history, const Clock& clock);
// `clipboard_write`: true when the clipboard took the text (it is then recorded).
bool clipboard_write(Clipboard& clipboard, ClipboardHistory& history, const Clock& clock, std::string_view text);

}  // namespace quorvel

/*
 * Takes the clipboard's text, cut to a bounded UTF-16 length, and records it in a small
 * newest-first history whose entries get increasing ids, then answers that history as JSON
 * objects; text the page writes to the clipboard is recorded the same way.
 */
#include "clipboard/history.hpp"

#include <algorithm>

#include "convert/unicode.hpp"
#include "platform/clipboard.hpp"

namespace quorvel {

namespace {
constexpr std::size_t kMaxUtf16Units = 32769;
}

Json to_json(const ClipboardEntry& e) {
  Json j = Json::object();
  j["id"] = e.id;
  j["text"] = e.text;
  j["kind"] = e.kind;
  j["at"] = e.at;
  return j;
}

std::string clipboard_kind(std::string_view text) {
  if (text.starts_with("http://") || text.starts_with("https://")) return "link";
  if (text.find_first_of("\n{;") != std::string_view::npos) return "code";
  return "text";
}

// Code points from 0x10000 up count two units. Example: with 32,768 units taken, a two-unit code
// point refuses the whole text; with 32,767 taken it still fits exactly.
std::optional<std::string> take_clipboard_text(std::string_view utf8) {
  utf8 = utf8.substr(0, utf8.find('\0'));
  auto cps = utf8_code_points(utf8);
  if (!cps) return std::nullopt;
  std::string out;
  std::size_t units = 0;
  for (char32_t cp : *cps) {
    std::size_t width = cp >= 0x10000 ? 2 : 1;
    if (units + width > kMaxUtf16Units) {
      if (units + 1 == kMaxUtf16Units && width == 2) return std::nullopt;  // the cut splits a pair
      break;
    }
    units += width;
    append_utf8(out, cp);
  }
  return out;
}

// Repeating the newest text keeps its id and time; a text found further down moves to the front
// with a new id and time. The counter lock is always taken inside the history lock, and the id
// only advances when an entry is added.
void ClipboardHistory::record_clipboard_text(std::string_view raw, std::uint64_t now_ms) {
  std::string text = trim_unicode(raw);
  if (text.empty()) return;
  std::lock_guard history_lock(history_mutex_);
  if (!history_.empty() && history_.front().text == text) return;
  std::erase_if(history_, [&](const ClipboardEntry& e) { return e.text == text; });
  std::lock_guard counter_lock(counter_mutex_);
  ClipboardEntry entry{next_id_, text, clipboard_kind(text), now_ms};
  history_.insert(history_.begin(), std::move(entry));
  if (history_.size() > kMaxEntries) history_.resize(kMaxEntries);
  ++next_id_;
}

std::vector<ClipboardEntry> ClipboardHistory::entries() const {
  std::lock_guard lock(history_mutex_);
  return history_;
}

ClipboardHistory& process_clipboard_history() {
  static ClipboardHistory history;
  return history;
}

Json clipboard_history(Clipboard& clipboard, ClipboardHistory& history, const Clock& clock) {
  // Text left blank by trimming is dropped by record_clipboard_text, so it never becomes an entry.
  if (auto raw = clipboard.read_text()) {
    if (auto text = take_clipboard_text(*raw); text && !text->empty())
      history.record_clipboard_text(*text, clock.unix_ms());
  }
  Json list = Json::array();
  for (const auto& e : history.entries()) list.push_back(to_json(e));
  return list;
}

bool clipboard_write(Clipboard& clipboard, ClipboardHistory& history, const Clock& clock, std::string_view text) {
  if (!clipboard.write_text(text)) return false;
  // Records the text as written, without take_clipboard_text's cut.
  history.record_clipboard_text(text, clock.unix_ms());
  return true;
}

}  // namespace quorvel

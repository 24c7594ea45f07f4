#pragma once
// Unicode White_Space in UTF-8 text, for trimming and splitting what users paste.
#include <cstddef>
#include <string_view>

namespace quorvel::ics {

// Byte length of the white-space character starting at text[i], or 0 when there is none.
inline std::size_t unicode_space_at(std::string_view text, std::size_t i) {
  auto b = [&](std::size_t k) { return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u; };
  unsigned c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;
  if (c == 0xE2 && b(1) == 0x80 && (b(2) <= 0x8A || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF) && b(2) >= 0x80) return 3;
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  return 0;
}

inline bool contains_unicode_space(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i)
    if (unicode_space_at(text, i)) return true;
  return false;
}

inline std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t n = unicode_space_at(text, 0);
    if (!n) break;
    text.remove_prefix(n);
  }
  // From the back: a white-space character is at most three bytes long.
  while (!text.empty()) {
    std::size_t cut = 0;
    for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len)
      if (unicode_space_at(text, text.size() - len) == len) cut = len;
    if (!cut) break;
    text.remove_suffix(cut);
  }
  return text;
}

}  // namespace quorvel::ics

/*
 * Tests code points against the characters a file name must not keep, decoding at most one UTF-8
 * sequence of up to three bytes at the start of a text.
 */
#include "common/name_controls.hpp"

namespace quorvel {

bool is_name_control(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
  switch (cp) {
    case 0x061C:
    case 0x200E:
    case 0x200F:
      return true;
    default:
      return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
  }
}

std::size_t name_control_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto continuation = [&](std::size_t i) { return i < text.size() && (byte(i) & 0xC0) == 0x80; };
  // Every control named above takes at most three bytes; a longer or broken
  // sequence is none.
  char32_t cp = 0;
  std::size_t length = 0;
  if (byte(0) < 0x80) {
    cp = byte(0);
    length = 1;
  } else if ((byte(0) & 0xE0) == 0xC0 && byte(0) >= 0xC2 && continuation(1)) {
    // Lead bytes 0xC0 and 0xC1 were refused above, since they encode only overlong forms.
    cp = (char32_t(byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    length = 2;
  } else if ((byte(0) & 0xF0) == 0xE0 && continuation(1) && continuation(2)) {
    // E2 80 AE gives 0x2000 | 0x00 | 0x2E = U+202E, a three-byte control.
    cp = (char32_t(byte(0) & 0x0F) << 12) | (char32_t(byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    if (cp < 0x800) return 0;  // overlong
    length = 3;
  } else {
    return 0;
  }
  return is_name_control(cp) ? length : 0;
}

}  // namespace quorvel

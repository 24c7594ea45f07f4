/*
 * UTF-8 helpers built on one decoder, sequence_length: validation, lossy repair, splitting into
 * code points and encoding back, whitespace trimming and collapsing, and case folding through a
 * sorted table. Trimming and collapsing treat invalid bytes as non-space and keep them as they
 * are. Case folding repairs the text first, so it works on code points alone.
 */
#include "convert/unicode.hpp"

#include <algorithm>
#include <iterator>

namespace quorvel {

namespace {

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t sequence_length(std::string_view s, std::size_t i, char32_t* out) {
  auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    *out = c;
    return 1;
  }
  // The lead byte's high bits give the length: 110xxxxx is two, 1110xxxx three, 11110xxx four. A
  // continuation byte, or 0xF8 and above, gives 0.
  std::size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  // Keeps the lead byte's payload bits: 5, 4 or 3 for lengths 2, 3 and 4.
  char32_t cp = c & (0xFF >> (len + 1));
  for (std::size_t k = 1; k < len; ++k) {
    auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Rejects overlong forms (C0 80 for U+0000), surrogates and values past U+10FFFF.
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  *out = cp;
  return len;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t len = sequence_length(s, i, &cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string lossy_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t len = sequence_length(s, i, &cp);
    if (len == 0) {
      // Each invalid byte becomes one U+FFFD, and the walk resumes at the next byte; a truncated
      // E2 82 at the end yields two replacements.
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::optional<std::vector<char32_t>> utf8_code_points(std::string_view s) {
  std::vector<char32_t> cps;
  // Reserves one slot per byte, the most the result can need.
  cps.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t len = sequence_length(s, i, &cp);
    if (len == 0) return std::nullopt;
    cps.push_back(cp);
    i += len;
  }
  return cps;
}

// Picks 1 to 4 bytes by range: below 0x80, below 0x800, below 0x10000, else four.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string trim_unicode(std::string_view s) {
  // Walk by code point so a multi-byte space (U+3000) is trimmed as one.
  std::size_t begin = 0, end = s.size();
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t len = sequence_length(s, i, &cp);
    // Stops at an invalid byte, which is then kept as text.
    if (len == 0 || !is_unicode_space(cp)) break;
    i += len;
    begin = i;
  }
  std::size_t last_non_space_end = begin;
  for (std::size_t i = begin; i < s.size();) {
    char32_t cp;
    std::size_t len = sequence_length(s, i, &cp);
    // An invalid byte counts as a non-space, one-byte character, so neither scan stops early and
    // the byte is kept.
    if (len == 0) len = 1, cp = 0xFFFD;
    i += len;
    // Records where the last non-space character ends, so trailing spaces of any width are cut:
    // "a" followed by U+3000 keeps 1 byte.
    if (!is_unicode_space(cp)) last_non_space_end = i;
  }
  end = last_non_space_end;
  return std::string(s.substr(begin, end - begin));
}

std::string collapse_unicode_space(std::string_view s) {
  std::string out;
  bool pending_space = false;
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t len = sequence_length(s, i, &cp);
    if (len == 0) len = 1, cp = 0xFFFD;
    if (is_unicode_space(cp)) {
      // A run of spaces becomes one ASCII space, written only before the next non-space, so
      // leading and trailing runs vanish.
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      // Copies the original bytes, an invalid one unchanged.
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

namespace {

struct CaseFold {
  char32_t from;
  char32_t to[3];
};

constexpr CaseFold kCaseFolds[] = {
#include "convert/casefold_table.inc"
};

}  // namespace

std::string unicode_casefold(std::string_view s) {
  // The text is repaired first, so utf8_code_points cannot fail and value_or is never taken.
  const std::string text = lossy_utf8(s);
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : utf8_code_points(text).value_or(std::vector<char32_t>{})) {
    const CaseFold* end = std::end(kCaseFolds);
    // A binary search, so the table must be sorted by `from`, with one row per code point.
    const CaseFold* row =
        std::lower_bound(std::begin(kCaseFolds), end, cp, [](const CaseFold& f, char32_t c) { return f.from < c; });
    if (row == end || row->from != cp) {
      append_utf8(out, cp);
      continue;
    }
    // A code point folds to up to three others; a zero marks an unused slot.
    for (char32_t folded : row->to)
      if (folded) append_utf8(out, folded);
  }
  return out;
}

}  // namespace quorvel

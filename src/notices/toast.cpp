/*
 * Turns a toast's XML payload into the short text the notch shows, and a sender's identity into a
 * display name. toast_text_pieces finds <text> elements by plain string search on an ASCII-lowered
 * copy, cleans each through clean_toast_text and keeps up to three distinct pieces, which
 * extract_toast_body joins. All name matching is ASCII case-insensitive, and FILETIME conversions
 * for arrival times sit alongside.
 */
#include "notices/toast.hpp"

#include <vector>

#include "convert/unicode.hpp"

namespace quorvel {

namespace {

// Changes only the bytes A to Z, so the result keeps the input's length and byte offsets; callers
// search the lowered copy and cut the original at the same positions.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) { return lower_ascii(a) == lower_ascii(b); }

// Removes each <![CDATA[ ... ]]> wrapper, matched in any case, and keeps its content, until no
// complete pair is left; an opening marker without a closing one stays. Example:
// "a<![CDATA[<b>]]>c" becomes "a<b>c".
std::string unwrap_cdata(std::string piece) {
  static constexpr std::string_view open = "<![cdata[";
  static constexpr std::string_view close = "]]>";
  for (;;) {
    const std::string lowered = lower_ascii(piece);
    auto start = lowered.find(open);
    if (start == std::string::npos) break;
    auto end = lowered.find(close, start + open.size());
    if (end == std::string::npos) break;
    piece = piece.substr(0, start) + piece.substr(start + open.size(), end - start - open.size()) +
            piece.substr(end + close.size());
  }
  return piece;
}

// Accepts the five predefined names, or a decimal or x/X hex number after one or more '#'.
// Surrogates, values above U+10FFFF and C0/C1 controls give none, so "&#9;" stays as written while
// "&#x41;" becomes "A".
std::optional<char32_t> decode_reference(std::string_view name) {
  if (name == "amp") return U'&';
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "quot") return U'"';
  if (name == "apos") return U'\'';
  if (name.empty() || name[0] != '#') return std::nullopt;
  while (!name.empty() && name[0] == '#') name.remove_prefix(1);
  std::optional<std::uint32_t> number;
  if (!name.empty() && (name[0] == 'x' || name[0] == 'X'))
    number = parse_u32(name.substr(1), 16);
  else
    number = parse_u32(name, 10);
  if (!number) return std::nullopt;
  std::uint32_t cp = *number;
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  if (cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F)) return std::nullopt;
  return static_cast<char32_t>(cp);
}

// Any & whose name decode_reference rejects, or with no later ';', is kept literally and the scan
// resumes just after it, so "&bogus;" passes through unchanged.
std::string decode_references(std::string_view piece) {
  std::string out;
  std::size_t i = 0;
  while (i < piece.size()) {
    if (piece[i] != '&') {
      out.push_back(piece[i++]);
      continue;
    }
    auto semi = piece.find(';', i + 1);
    if (semi != std::string_view::npos) {
      if (auto cp = decode_reference(piece.substr(i + 1, semi - i - 1))) {
        append_utf8(out, *cp);
        i = semi + 1;
        continue;
      }
    }
    out.push_back('&');
    ++i;
  }
  return out;
}

// A '<' with no later '>' is kept along with the rest of the text. A tag whose first word, after
// trimming and stripping slashes at both ends, is br, p or div in any case leaves one space:
// "a<br/>b" gives "a b".
std::string remove_tags(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto lt = text.find('<', i);
    if (lt == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, lt - i));
    auto gt = text.find('>', lt + 1);
    if (gt == std::string_view::npos) {
      out.append(text.substr(lt));
      break;
    }
    std::string tag = trim_unicode(text.substr(lt + 1, gt - lt - 1));
    std::string_view t = tag;
    while (!t.empty() && t.front() == '/') t.remove_prefix(1);
    while (!t.empty() && t.back() == '/') t.remove_suffix(1);
    std::string word = collapse_unicode_space(t);
    word = word.substr(0, word.find(' '));
    if (ascii_iequals(word, "br") || ascii_iequals(word, "p") || ascii_iequals(word, "div")) out.push_back(' ');
    i = gt + 1;
  }
  return out;
}

}  // namespace

// The 64-bit accumulator is checked after every digit, so it fails before any overflow:
// "4294967295" parses, "4294967296" gives none. Letters count only in base 16; an empty string or
// a bare "+" gives none.
std::optional<std::uint32_t> parse_u32(std::string_view text, int base) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    if (digit >= base) return std::nullopt;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// CDATA is unwrapped before decoding and tags are removed after it, so for kWindows an escaped
// "&lt;b&gt;" is dropped as a tag, while a kRecorded text keeps it visible.
std::string clean_toast_text(std::string_view piece, NoticeFormat format) {
  std::string text = unwrap_cdata(std::string(piece));
  text = decode_references(text);
  // A recorded text is plain: what decodes to angle brackets was written as such by its sender.
  if (format == NoticeFormat::kWindows) text = remove_tags(text);
  return collapse_unicode_space(text);
}

// Content is cut from the unlowered text at the offsets found in the lowered one. Empty and
// repeated pieces are skipped without counting; the scan stops at three pieces or at the first
// incomplete element.
std::vector<std::string> toast_text_pieces(std::string_view payload, NoticeFormat format) {
  const std::string text = lossy_utf8(payload);
  const std::string lowered = lower_ascii(text);  // ASCII-only lowering keeps byte offsets
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  while (pieces.size() < 3) {
    auto open = lowered.find("<text", pos);
    if (open == std::string::npos) break;
    auto gt = lowered.find('>', open);
    if (gt == std::string::npos) break;
    auto content_start = gt + 1;
    auto close = lowered.find("</text>", content_start);
    if (close == std::string::npos) break;
    std::string piece =
        clean_toast_text(trim_unicode(std::string_view(text).substr(content_start, close - content_start)), format);
    if (!piece.empty()) {
      bool seen = false;
      for (const auto& p : pieces) seen = seen || p == piece;
      if (!seen) pieces.push_back(std::move(piece));
    }
    pos = close;
  }
  return pieces;
}

std::string extract_toast_body(std::string_view payload, NoticeFormat format) {
  const std::vector<std::string> pieces = toast_text_pieces(payload, format);
  std::string body;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i) body += " \xE2\x80\x94 ";
    body += pieces[i];
  }
  return body;
}

// Reduces step by step: last path component, the part before '!', trailing .exe or .EXE, a
// trailing _suffix of ASCII letters and digits when the rest is dotted, then the last dotted part,
// or the one before it when that is App, Client or Desktop. "Org.Chat_x1y2!main" gives "Chat";
// C:\Tools\viewer.exe gives "viewer".
std::string notice_app_name(std::string_view primary_id) {
  if (primary_id.empty()) return "Windows";
  std::string_view s = primary_id;
  if (auto slash = s.find_last_of("\\/"); slash != std::string_view::npos) s = s.substr(slash + 1);
  if (auto bang = s.find('!'); bang != std::string_view::npos) s = s.substr(0, bang);
  while (s.size() >= 4 && s.substr(s.size() - 4) == ".exe") s.remove_suffix(4);
  while (s.size() >= 4 && s.substr(s.size() - 4) == ".EXE") s.remove_suffix(4);
  if (auto us = s.rfind('_'); us != std::string_view::npos) {
    std::string_view tail = s.substr(us + 1), head = s.substr(0, us);
    bool alnum = !tail.empty();
    for (char c : tail) alnum = alnum && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    if (alnum && head.find('.') != std::string_view::npos) s = head;
  }
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto dot = s.find('.', start);
    auto part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!part.empty()) parts.push_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.empty()) return s.empty() ? "Windows" : std::string(s);
  if (parts.size() == 1) return std::string(parts[0]);
  std::string_view last = parts.back();
  if (last == "App" || last == "Client" || last == "Desktop") return std::string(parts[parts.size() - 2]);
  return std::string(last);
}

// The constant is the offset from 1601 to 1970 in milliseconds; ticks are cut to whole
// milliseconds first, so a time before 1970 gives a negative result.
std::int64_t filetime_to_unix_ms(std::int64_t raw) { return raw > 0 ? raw / 10000 - 11644473600000LL : 0; }

std::int64_t unix_ms_to_filetime(std::int64_t unix_ms) { return (unix_ms + 11644473600000LL) * 10000; }

}  // namespace quorvel

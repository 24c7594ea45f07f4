#include "notices/notify_markup.hpp"

#include <optional>

#include "convert/unicode.hpp"

namespace quorvel {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return is_alpha(c) || c == '_' || c == ':'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c) || c == '-' || c == '.'; }

// A character XML allows in text.
bool xml_char(std::uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

struct Decoded {
  std::string text;
  std::size_t length = 0;  // of the reference in the source, "&" and ";" included
};

// The character reference that starts at text[0] == '&'; nullopt when it is not one of XML's.
std::optional<Decoded> reference_at(std::string_view text) {
  constexpr std::size_t kLongest = 10;  // "&#x10FFFF;"; the named ones are shorter
  const std::size_t semi = text.find(';');
  if (semi == std::string_view::npos || semi > kLongest) return std::nullopt;
  const std::string_view name = text.substr(1, semi - 1);
  const std::size_t length = semi + 1;
  if (name == "amp") return Decoded{"&", length};
  if (name == "lt") return Decoded{"<", length};
  if (name == "gt") return Decoded{">", length};
  if (name == "quot") return Decoded{"\"", length};
  if (name == "apos") return Decoded{"'", length};
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  std::string_view digits = name.substr(1);
  const bool hex = digits[0] == 'x';
  if (hex) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t cp = 0;
  for (char c : digits) {
    int digit;
    if (is_digit(c)) digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return std::nullopt;
    cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    if (cp > 0x10FFFF) return std::nullopt;
  }
  if (!xml_char(cp)) return std::nullopt;
  Decoded out;
  append_utf8(out.text, static_cast<char32_t>(cp));
  out.length = length;
  return out;
}

std::string decode_references(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '&') {
      if (auto ref = reference_at(text.substr(i))) {
        out += ref->text;
        i += ref->length;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

struct Tag {
  std::size_t length = 0;
  std::string text;  // what the tag leaves in the text: an image's alt text, else nothing
};

// One of the protocol's tags starting at text[0] == '<', with well-formed attributes
// (name="value" or name='value'); nullopt for anything else, which is then text.
std::optional<Tag> markup_tag_at(std::string_view text) {
  std::size_t i = 1;
  const bool closing = i < text.size() && text[i] == '/';
  if (closing) ++i;
  const std::size_t name_start = i;
  while (i < text.size() && is_name_char(text[i])) ++i;
  const std::string_view name = text.substr(name_start, i - name_start);
  if (name != "b" && name != "i" && name != "u" && name != "a" && name != "img") return std::nullopt;

  std::optional<std::string> alt;
  for (;;) {
    const std::size_t before_space = i;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size()) return std::nullopt;
    if (text[i] == '>') break;
    if (text[i] == '/' && !closing && i + 1 < text.size() && text[i + 1] == '>') {
      ++i;
      break;
    }
    // An attribute, which closing tags never have and which must stand apart from what precedes it.
    if (closing || i == before_space || !is_name_start(text[i])) return std::nullopt;
    const std::size_t attr_start = i;
    while (i < text.size() && is_name_char(text[i])) ++i;
    const std::string_view attr = text.substr(attr_start, i - attr_start);
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') return std::nullopt;
    ++i;
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return std::nullopt;
    const char quote = text[i++];
    const std::size_t value_end = text.find(quote, i);
    if (value_end == std::string_view::npos) return std::nullopt;
    const std::string_view value = text.substr(i, value_end - i);
    if (value.find('<') != std::string_view::npos) return std::nullopt;
    if (name == "img" && attr == "alt") alt = decode_references(value);
    i = value_end + 1;
  }
  return Tag{i + 1, alt.value_or(std::string())};
}

}  // namespace

std::string notification_body_text(std::string_view body) {
  std::string out;
  for (std::size_t i = 0; i < body.size();) {
    if (body[i] == '&') {
      if (auto ref = reference_at(body.substr(i))) {
        out += ref->text;
        i += ref->length;
        continue;
      }
    } else if (body[i] == '<') {
      if (auto tag = markup_tag_at(body.substr(i))) {
        out += tag->text;
        i += tag->length;
        continue;
      }
    }
    out.push_back(body[i++]);
  }
  return out;
}

}  // namespace quorvel

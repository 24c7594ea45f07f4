/*
 * Reads outside JSON without exceptions. parse_json lets nlohmann's parser mark bad text as
 * discarded. parse_json_arguments first passes the text through a one-pass scan that rewrites lone
 * surrogate escapes. Every typed getter goes through json_member and then one as_* reading, so a
 * non-object, a missing key and a wrong type all end in nullopt or null.
 */
#include "common/json_read.hpp"

#include <limits>

namespace quorvel {

std::optional<JsonIn> parse_json(std::string_view text) {
  // With exceptions off, a syntax error or trailing text yields a discarded value instead of a
  // throw.
  JsonIn value = JsonIn::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

namespace {

// Either letter case is accepted: "00e9" gives 14*16+9 = 233. Fewer than four characters left, or
// a non-hex one, gives nullopt.
std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    value = value * 16 + digit;
  }
  return value;
}

bool is_high_surrogate(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string replace_lone_surrogate_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Outside a string every byte is copied and only a quote changes state.
    if (!in_string || (c != '\\' && c != '"')) {
      if (c == '"') in_string = true;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out.push_back(c);
      ++i;
      continue;
    }
    // An escape: only \uXXXX may need mending; anything else (also a malformed one) is copied for
    // the parser to judge.
    const auto unit = i + 1 < text.size() && text[i + 1] == 'u' ? hex4(text, i + 2) : std::nullopt;
    if (!unit) {
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    std::size_t length = 6;
    bool lone = is_low_surrogate(*unit);
    if (is_high_surrogate(*unit)) {
      const bool escape_follows = i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u';
      const auto next = escape_follows ? hex4(text, i + 8) : std::nullopt;
      if (next && is_low_surrogate(*next)) length = 12;  // a whole pair: kept
      else lone = true;
    }
    if (lone) out += "\\ufffd";
    else out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

std::optional<JsonIn> parse_json_arguments(std::string_view text) {
  return parse_json(replace_lone_surrogate_escapes(text));
}

// The pointer stays valid only while `value` lives unchanged.
const JsonIn* json_member(const JsonIn& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

std::optional<double> as_number(const JsonIn& value) {
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<std::int64_t> as_integer(const JsonIn& value) {
  // The parser stores non-negative integers as unsigned, so one above 2^63-1 gives nullopt, and so
  // does any float such as 3.0.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

std::optional<std::string> as_string(const JsonIn& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<std::string> json_text(const JsonIn& value, std::string_view key) {
  const JsonIn* m = json_member(value, key);
  return m ? as_string(*m) : std::nullopt;
}

std::optional<bool> json_bool(const JsonIn& value, std::string_view key) {
  const JsonIn* m = json_member(value, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

std::optional<double> json_number(const JsonIn& value, std::string_view key) {
  const JsonIn* m = json_member(value, key);
  return m ? as_number(*m) : std::nullopt;
}

std::optional<std::int64_t> json_integer(const JsonIn& value, std::string_view key) {
  const JsonIn* m = json_member(value, key);
  return m ? as_integer(*m) : std::nullopt;
}

const JsonIn* json_object(const JsonIn& value, std::string_view key) {
  const JsonIn* m = json_member(value, key);
  return m && m->is_object() ? m : nullptr;
}

const JsonIn* json_array(const JsonIn& value, std::string_view key) {
  const JsonIn* m = json_member(value, key);
  return m && m->is_array() ? m : nullptr;
}

const JsonIn* json_at_pointer(const JsonIn& root, std::string_view pointer) {
  if (pointer.empty()) return &root;
  if (pointer.front() != '/') return nullptr;
  const JsonIn* at = &root;
  size_t pos = 1;
  for (;;) {
    size_t end = pointer.find('/', pos);
    // "/" yields one empty token, which is the key "" of an object.
    std::string_view raw = pointer.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    std::string token;
    // Escapes decode left to right without rereading, so "~01" becomes "~1". A '~' followed by
    // anything else makes the pointer malformed.
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '~') {
        token.push_back(raw[i]);
      } else if (i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token.push_back(raw[i + 1] == '0' ? '~' : '/');
        ++i;
      } else {
        return nullptr;
      }
    }
    if (at->is_object()) {
      auto it = at->find(token);
      if (it == at->end()) return nullptr;
      at = &*it;
    } else if (at->is_array()) {
      // An index is "0" or digits without a leading zero; "-" (past the end) never exists.
      if (token.empty() || token.size() > 18 || (token.size() > 1 && token[0] == '0')) return nullptr;
      // The 18-digit bound keeps the index below 10^18, so it cannot overflow a 64-bit size_t.
      size_t index = 0;
      for (char c : token) {
        if (c < '0' || c > '9') return nullptr;
        index = index * 10 + static_cast<size_t>(c - '0');
      }
      // "/3" on a three-element array leads nowhere.
      if (index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
    if (end == std::string_view::npos) return at;
    pos = end + 1;
  }
}

}  // namespace quorvel

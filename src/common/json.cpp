/*
 * Writes JSON text by hand: values are walked recursively, strings are escaped with UTF-8 repair,
 * and doubles get shortest round-trip digits in a fixed layout. Each public function starts an
 * empty string and passes it to these writers. json_f32 and json_f64 build values whose later
 * output stays short. Non-finite numbers become null.
 */
#include "common/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace quorvel {
namespace {

// UTF-8 validation as it goes; a bad sequence becomes U+FFFD.
void write_string(std::string& out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          if (c < 0x20) {
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
          } else {
            out.push_back(static_cast<char>(c));
          }
      }
      ++i;
      continue;
    }
    // The length follows from the lead byte. C0, C1, F5 to FF and stray continuation bytes (80 to
    // BF) get 0, which makes them invalid.
    size_t len = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len >= 3) {
      unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      // These checks on the second byte reject overlong forms, UTF-16 surrogates and code points
      // above U+10FFFF, which the lead byte alone cannot exclude.
      if (c == 0xE0 && c1 < 0xA0) ok = false;  // overlong
      if (c == 0xED && c1 >= 0xA0) ok = false;  // surrogate
      if (c == 0xF0 && c1 < 0x90) ok = false;   // overlong
      if (c == 0xF4 && c1 >= 0x90) ok = false;  // above U+10FFFF
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // One U+FFFD is written per bad byte, and scanning resumes at the next byte. A lone "\xC3"
      // at the end, for example, becomes a single U+FFFD.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  out.push_back('"');
}

// Shortest round-trip digits, laid out the way JSON writers of the ryu family do:
// "1.0", "12.5", "0.001", "1e20", "1.5e-7".
void write_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[64];
  // Without a precision argument, to_chars gives the shortest digits that read back exactly, for
  // example "1.25e+01" for 12.5.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  bool negative = !sci.empty() && sci[0] == '-';
  if (negative) sci.remove_prefix(1);
  size_t e_pos = sci.find('e');
  std::string digits;
  for (char ch : sci.substr(0, e_pos))
    if (ch != '.') digits.push_back(ch);
  // atoi accepts the sign that to_chars puts after 'e', so "+01" gives 1 and "-07" gives -7.
  int exp10 = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  int length = static_cast<int>(digits.size());
  int kk = exp10 + 1;  // position of the decimal point relative to the digits
  if (negative) out.push_back('-');
  // An integer value that fits in 16 digits gets zeros and ".0". For 1.0, digits "1", exp10 0, kk
  // 1 gives "1.0"; for 1e20, kk is 21, so the last branch gives "1e20".
  if (0 <= exp10 - (length - 1) && kk <= 16) {
    out += digits;
    out.append(static_cast<size_t>(kk - length), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out += digits.substr(0, static_cast<size_t>(kk));
    out.push_back('.');
    out += digits.substr(static_cast<size_t>(kk));
  } else if (-5 < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += digits;
  } else {
    // Everything else uses exponent form: for 1.5e-7, digits "15" and kk -6 give "1.5e-7".
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(kk - 1);
  }
}

// Works for both Json and JsonIn, and recurses into arrays and objects. Keys are written in the
// order the value's iterator gives.
template <class J>
void write_value(std::string& out, const J& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += j.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(j.template get<std::int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(j.template get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_float: write_double(out, j.template get<double>()); break;
    case nlohmann::json::value_t::string: write_string(out, j.template get_ref<const std::string&>()); break;
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& item : j) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, item);
      }
      out.push_back(']');
      break;
    }
    case nlohmann::json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = j.begin(); it != j.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, it.key());
        out.push_back(':');
        write_value(out, it.value());
      }
      out.push_back('}');
      break;
    }
    // Binary values have no JSON form, so they are written as null.
    case nlohmann::json::value_t::binary: out += "null"; break;
  }
}

}  // namespace

std::string dump_compact(const Json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

std::string dump_compact(const JsonIn& value) {
  std::string out;
  write_value(out, value);
  return out;
}

std::string json_string(std::string_view text) {
  std::string out;
  write_string(out, text);
  return out;
}

std::string format_f64(double value) {
  std::string out;
  write_double(out, value);
  return out;
}

Json json_f32(float value) {
  if (!std::isfinite(value)) return Json(nullptr);
  // The shortest text that reads back as this float, re-read as a double: the double's own
  // shortest form is then that same text.
  char buf[64];
  // For example, 0.1f gives "0.1", and strtod turns that into the double 0.1, which later prints
  // as "0.1" rather than the float's exact double value.
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  *res.ptr = '\0';
  return Json(std::strtod(buf, nullptr));
}

Json json_f64(double value) {
  if (!std::isfinite(value)) return Json(nullptr);
  // Non-finite doubles become null here, matching write_double, which writes null for them as
  // well.
  return Json(value);
}

}  // namespace quorvel

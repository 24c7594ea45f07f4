#include "app/command.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace quorvel {
namespace {

// Code points a string's debug form writes as \u{..}: controls and the invisible format
// characters, so that a refusal sentence shows what was really sent.
bool is_unprintable(char32_t c) {
  // C0 controls, DEL and the C1 controls U+0080 to U+009F.
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return true;
  if (c == 0xAD || c == 0x061C || c == 0x180E) return true;
  if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F)) return true;
  if (c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB)) return true;
  return false;
}

// Decodes one UTF-8 sequence at `i`; a malformed byte is returned as U+FFFD and skipped alone.
char32_t next_code_point(std::string_view s, size_t& i) {
  const auto c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3, 11110xxx is 4. A
  // continuation byte or a byte from 0xF8 up, used as a lead, gives 0.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // A sequence cut off by the end of the string also yields U+FFFD. Only one byte is consumed, so
  // the bytes after it are decoded on their own.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the bad continuation byte is read again as the start of
      // the next sequence.
      ++i;
      return 0xFFFD;
    }
    // Example: E2 80 94 starts with cp = 0x2, then (0x2 << 6) | 0x00 = 0x80, then (0x80 << 6) |
    // 0x14 = 0x2014.
    cp = (cp << 6) | (cc & 0x3F);
  }
  i += len;
  return cp;
}

// A string in double quotes the way the JSON reader's messages quote it.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    const size_t start = i;
    const char32_t c = next_code_point(s, i);
    switch (c) {
      // These escapes replace the character's bytes; continue skips the generic handling below.
      case U'\0': out += "\\0"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      default: break;
    }
    if (is_unprintable(c)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else if (c == 0xFFFD && s.substr(start, i - start) != "\xEF\xBF\xBD") {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out.push_back('"');
  return out;
}

std::string float_text(double v) {
  // NaN and infinities get fixed names here, before format_f64 is reached.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return format_f64(v);
}

std::string invalid_value_reason(const JsonIn& found, std::string_view expected) {
  return "invalid value: " + describe_json_value(found) + ", expected " + std::string(expected);
}

}  // namespace

std::string describe_json_value(const JsonIn& value) {
  using T = JsonIn::value_t;
  switch (value.type()) {
    case T::null:
    // Discarded values read as null, as does the fallback after the switch.
    case T::discarded: return "null";
    case T::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    // Unsigned values are read as uint64, so numbers above the int64 maximum print exactly.
    case T::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case T::number_float: return "floating point `" + float_text(value.get<double>()) + "`";
    case T::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
    case T::array: return "sequence";
    case T::object: return "map";
    case T::binary: return "byte array";
  }
  return "null";
}

std::string invalid_type_reason(const JsonIn& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

std::string missing_field_reason(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

void CommandArgs::refuse(std::string_view key, std::string_view reason) const {
  throw ArgError{"invalid args `" + std::string(key) + "` for command `" + std::string(command_) +
                 "`: " + std::string(reason)};
}

// The value under `key`, or nullptr when the key is missing (or the arguments are not an object).
// Raw bytes are refused for every key, optional ones included.
static const JsonIn* lookup(const CommandArgs& args, const JsonIn* json, std::string_view key) {
  // refuse never returns, so a null json never reaches the dereference below.
  if (json == nullptr)
    args.refuse(key, "command " + std::string(args.command()) + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload");
  // Arguments that are not an object make every key look missing: required readers then refuse
  // with "missing required key", and optional ones return nullopt.
  if (!json->is_object()) return nullptr;
  const auto it = json->find(key);
  return it == json->end() ? nullptr : &*it;
}

const JsonIn& CommandArgs::require(std::string_view key) const {
  const JsonIn* value = lookup(*this, args_, key);
  if (value == nullptr)
    refuse(key, "command " + std::string(command_) + " missing required key " + std::string(key));
  return *value;
}

std::string CommandArgs::text(std::string_view key) const {
  const JsonIn& v = require(key);
  if (!v.is_string()) refuse(key, invalid_type_reason(v, "a string"));
  return v.get<std::string>();
}

double CommandArgs::number(std::string_view key) const {
  const JsonIn& v = require(key);
  if (!v.is_number()) refuse(key, invalid_type_reason(v, "f64"));
  return v.get<double>();
}

std::int64_t CommandArgs::integer(std::string_view key) const {
  const JsonIn& v = require(key);
  if (v.is_number_unsigned()) {
    // An unsigned value above the int64 maximum, such as 9223372036854775808, is a value error,
    // not a type error.
    if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      refuse(key, invalid_value_reason(v, "i64"));
    return static_cast<std::int64_t>(v.get<std::uint64_t>());
  }
  // A number with a fraction or an exponent is a float even when whole: not an integer.
  if (!v.is_number_integer()) refuse(key, invalid_type_reason(v, "i64"));
  return v.get<std::int64_t>();
}

std::uint32_t CommandArgs::count(std::string_view key) const {
  const JsonIn& v = require(key);
  constexpr auto max = std::numeric_limits<std::uint32_t>::max();
  if (v.is_number_unsigned()) {
    if (v.get<std::uint64_t>() > max) refuse(key, invalid_value_reason(v, "u32"));
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
  }
  if (!v.is_number_integer()) refuse(key, invalid_type_reason(v, "u32"));
  const std::int64_t i = v.get<std::int64_t>();
  // A signed integer lands here only when it is negative, because non-negative ones are stored as
  // unsigned. A value such as -1 is refused as an invalid value for "u32".
  if (i < 0 || i > static_cast<std::int64_t>(max)) refuse(key, invalid_value_reason(v, "u32"));
  return static_cast<std::uint32_t>(i);
}

bool CommandArgs::flag(std::string_view key) const {
  const JsonIn& v = require(key);
  if (!v.is_boolean()) refuse(key, invalid_type_reason(v, "a boolean"));
  return v.get<bool>();
}

std::optional<double> CommandArgs::opt_number(std::string_view key) const {
  const JsonIn* v = lookup(*this, args_, key);
  // An explicit null counts the same as an absent key.
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_number()) refuse(key, invalid_type_reason(*v, "f64"));
  return v->get<double>();
}

std::optional<std::string> CommandArgs::opt_text(std::string_view key) const {
  const JsonIn* v = lookup(*this, args_, key);
  if (v == nullptr || v->is_null()) return std::nullopt;
  if (!v->is_string()) refuse(key, invalid_type_reason(*v, "a string"));
  return v->get<std::string>();
}

std::vector<std::string> CommandArgs::text_list(std::string_view key) const {
  const JsonIn& v = require(key);
  if (!v.is_array()) refuse(key, invalid_type_reason(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const JsonIn& item : v) {
    // The first element that is not a string stops the read, and the reason describes that
    // element, not the whole sequence.
    if (!item.is_string()) refuse(key, invalid_type_reason(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// No type check is made here; the caller's decoder must refuse a wrong form itself.
const JsonIn& CommandArgs::record(std::string_view key) const { return require(key); }

}  // namespace quorvel

#pragma once
// Reading JSON from outside (web services, other programs' files): a missing member and a member
// of another type count alike as absent, and nothing throws.
//   auto reply = parse_json(body);                         // nullopt: not JSON
//   std::optional<double> t = json_number(*reply, "temperature_2m");
//   const JsonIn* usage = json_at_pointer(*reply, "/message/usage");
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"

namespace quorvel {

// The whole text as one JSON value; nullopt when it is not JSON (trailing garbage included).
std::optional<JsonIn> parse_json(std::string_view text);

// Command arguments from the page: like parse_json, except that a \u escape of a lone UTF-16
// surrogate (a high one without its low half, or a low one alone) reads as U+FFFD instead of
// refusing the whole text. The page's JSON.stringify writes such escapes for a string cut inside
// a character (an emoji split by a length limit); every other rule stays strict.
std::optional<JsonIn> parse_json_arguments(std::string_view text);

// The text with each lone-surrogate \u escape inside a string replaced by \ufffd; anything else,
// paired surrogates included, is left as it is.
std::string replace_lone_surrogate_escapes(std::string_view text);

// The member `key` of `value`; null when `value` is not an object or has no such member.
const JsonIn* json_member(const JsonIn& value, std::string_view key);

// Typed members; nullopt when missing or of another JSON type.
std::optional<std::string> json_text(const JsonIn& value, std::string_view key);
std::optional<bool> json_bool(const JsonIn& value, std::string_view key);
// Any JSON number (an integer is converted).
std::optional<double> json_number(const JsonIn& value, std::string_view key);
// Only a number written as an integer that fits 64 signed bits: 3 yes; 3.0, 3e0, 2^63 no.
std::optional<std::int64_t> json_integer(const JsonIn& value, std::string_view key);
const JsonIn* json_object(const JsonIn& value, std::string_view key);
const JsonIn* json_array(const JsonIn& value, std::string_view key);

// The same readings of a value itself (a list entry, a pointer target).
std::optional<double> as_number(const JsonIn& value);
std::optional<std::int64_t> as_integer(const JsonIn& value);
std::optional<std::string> as_string(const JsonIn& value);

// RFC 6901 lookup ("/a/0/b", "~1" for '/', "~0" for '~'); null when the pointer is malformed or
// leads nowhere. "" is the root itself.
const JsonIn* json_at_pointer(const JsonIn& root, std::string_view pointer);

}  // namespace quorvel

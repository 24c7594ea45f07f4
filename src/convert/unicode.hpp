#pragma once
// Small UTF-8 helpers shared by the shelf, notices, clipboard, lyrics and Bluetooth code.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

bool is_valid_utf8(std::string_view s);
// Every byte sequence that is not UTF-8 becomes U+FFFD.
std::string lossy_utf8(std::string_view s);
// Decodes valid UTF-8 into code points; nullopt when invalid.
std::optional<std::vector<char32_t>> utf8_code_points(std::string_view s);
void append_utf8(std::string& out, char32_t cp);

// The Unicode White_Space property.
bool is_unicode_space(char32_t cp);
// Trims Unicode white space from both ends of valid UTF-8 text.
std::string trim_unicode(std::string_view s);
// Splits at runs of Unicode white space and joins the parts with single spaces.
std::string collapse_unicode_space(std::string_view s);
// Unicode full case folding of every script ("Straße" and "STRASSE" both give "strasse"), for
// comparing text without regard to case. Bytes that are not UTF-8 become U+FFFD first.
std::string unicode_casefold(std::string_view s);

}  // namespace quorvel

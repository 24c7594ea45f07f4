#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Exactly 4 * ceil(n / 3) characters.
std::string encode_base64(std::string_view bytes);

// The same text for bytes handed over in pieces, appended to `out` as they come, so the bytes
// themselves are never held whole.
class Base64Appender {
 public:
  explicit Base64Appender(std::string& out) : out_(out) {}
  void write(const std::uint8_t* data, std::size_t size);
  // The last one or two bytes, with their padding.
  void finish();

 private:
  std::string& out_;
  std::uint8_t held_[3] = {};
  std::size_t held_count_ = 0;
};

// Strict: only the standard alphabet, padding exactly as the canonical encoding has it, no white
// space, zero unused bits. nullopt for anything else.
std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace quorvel

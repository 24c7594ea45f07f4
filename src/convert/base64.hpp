#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// Exactly 4 * ceil(n / 3) characters.
std::string encode_base64(std::string_view bytes);

// Strict: only the standard alphabet, padding exactly as the canonical encoding has it, no white
// space, zero unused bits. nullopt for anything else.
std::optional<std::string> decode_base64_strict(std::string_view text);

}  // namespace quorvel

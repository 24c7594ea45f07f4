/*
 * Converts bytes to standard Base64 text and back. A single routine encodes for both the one-shot
 * encoder and the streaming appender. The appender keeps up to two leftover bytes between writes,
 * so each call encodes only whole 3-byte groups and only finish pads. Decoding looks up a reverse
 * table and accepts only text the encoder would produce.
 */
#include "convert/base64.hpp"

#include <array>
#include <cstdint>

namespace quorvel {

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet maps to -1, '=' included, and the decoder treats that as
// invalid.
constexpr std::array<std::int8_t, 256> make_reverse() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kReverse = make_reverse();

// Appends the Base64 of `n` bytes, `n` a multiple of 3 unless `last`, which pads the end.
void append_base64(const unsigned char* in, std::size_t n, bool last, std::string& out) {
  std::size_t o = out.size();
  // The output is pre-filled with '=', so padding is already in place for a short final group: one
  // byte writes two characters then "==", and two bytes write three then "=".
  out.resize(o + (n + 2) / 3 * 4, '=');
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  std::size_t rest = n - i;
  if (rest > 0 && last) {
    std::uint32_t v = std::uint32_t(in[i]) << 16;
    if (rest == 2) v |= std::uint32_t(in[i + 1]) << 8;
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) out[o++] = kAlphabet[(v >> 6) & 63];
  }
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
  std::string out;
  append_base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), true, out);
  return out;
}

void Base64Appender::write(const std::uint8_t* data, std::size_t size) {
  // First the triple the last piece began, then whole triples; the rest waits for the next piece.
  while (held_count_ > 0 && size > 0) {
    held_[held_count_++] = *data++;
    --size;
    if (held_count_ == 3) {
      append_base64(held_, 3, false, out_);
      held_count_ = 0;
    }
  }
  const std::size_t whole = size / 3 * 3;
  append_base64(data, whole, false, out_);
  // At most two bytes are held here, because `whole` already covered every complete triple.
  for (std::size_t i = whole; i < size; ++i) held_[held_count_++] = data[i];
}

void Base64Appender::finish() {
  append_base64(held_, held_count_, true, out_);
  held_count_ = 0;
}

std::optional<std::string> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    // pad is 1 for a final "x=" and 2 for "=="; an '=' anywhere else is missing from the table and
    // fails.
    if (last) pad = (text[i + 3] == '=') + (text[i + 2] == '=' && text[i + 3] == '=');
    std::uint32_t v = 0;
    for (int k = 0; k < 4 - pad; ++k) {
      std::int8_t d = kReverse[static_cast<unsigned char>(text[i + k])];
      if (d < 0) return std::nullopt;
      v |= std::uint32_t(d) << (18 - 6 * k);
    }
    // The bits under the padding must be zero: "QQ==" decodes to 0x41, while "QR==" sets a low bit
    // and is refused.
    if (pad == 2 && (v & 0xFFFF) != 0) return std::nullopt;
    if (pad == 1 && (v & 0xFF) != 0) return std::nullopt;
    out.push_back(static_cast<char>(v >> 16));
    if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(v & 0xFF));
  }
  return out;
}

}  // namespace quorvel

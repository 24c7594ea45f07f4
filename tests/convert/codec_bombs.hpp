#pragma once
// Small valid files that make a codec hold or do far more than their header declares: a PNG with
// compressed text chunks before its pixels, and a lossless WebP that names tens of thousands of
// Huffman code groups. Made at run time (the tests and bench/convert share them), never stored.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "image_helpers.hpp"

namespace quorvel::testing {

// An 8 x 8 RGB PNG with `chunks` zTXt chunks before its pixels, each inflating to `text_bytes` of
// "a" (by default just under the 8,000,000 bytes libpng takes of a chunk), or of zero bytes, which
// a reader cannot keep as text but still inflates.
inline std::string png_with_text_chunks(int chunks, std::uint64_t text_bytes = 7'990'000, bool zeros = false) {
  auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  const std::string text = std::string("Comment\0\0", 9) + zlib_of_repeated(text_bytes, zeros ? '\0' : 'a');
  std::string rows;
  for (int y = 0; y < 8; ++y) rows += std::string(1, '\0') + std::string(8 * 3, char(40 + y * 20));
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) +
                    png_chunk("IHDR", be32(8) + be32(8) + std::string{8, 2, 0, 0, 0});
  const std::string one = png_chunk("zTXt", text);
  png.reserve(png.size() + one.size() * static_cast<std::size_t>(chunks) + 256);
  for (int i = 0; i < chunks; ++i) png += one;
  uLongf size = compressBound(static_cast<uLong>(rows.size()));
  std::string idat(size, '\0');
  compress2(reinterpret_cast<Bytef*>(idat.data()), &size, reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 9);
  idat.resize(size);
  return png + png_chunk("IDAT", idat) + png_chunk("IEND", "");
}

// Writes bits least significant first, as the lossless WebP format reads them.
class Vp8lBitWriter {
 public:
  void put(std::uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i) {
      if (used_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() = static_cast<char>(bytes_.back() | (1 << used_));
      used_ = (used_ + 1) & 7;
    }
  }
  // A simple prefix code of one symbol (0 or 1, or any byte): it takes no bits to code.
  void one_symbol_code(std::uint32_t symbol) {
    put(1, 1);  // simple
    put(0, 1);  // one symbol
    if (symbol < 2) {
      put(0, 1);
      put(symbol, 1);
    } else {
      put(1, 1);
      put(symbol, 8);
    }
  }
  // A normal prefix code with these code lengths (a complete code), written with a code-length
  // code that gives each length used its own code, and no repeats.
  void normal_code(const std::vector<int>& lengths) {
    static constexpr int kOrder[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::vector<int> used_lengths;  // the code lengths that occur, each once
    for (int l : lengths)
      if (std::find(used_lengths.begin(), used_lengths.end(), l) == used_lengths.end()) used_lengths.push_back(l);
    std::vector<int> length_code(19, 0);
    if (used_lengths.size() == 1) {
      length_code[static_cast<std::size_t>(used_lengths[0])] = 1;  // one value: coded in no bits
    } else {
      // Lengths 1, 2, 3, ..., n-1, n-1: complete for any n >= 2.
      for (std::size_t i = 0; i < used_lengths.size(); ++i)
        length_code[static_cast<std::size_t>(used_lengths[i])] =
            static_cast<int>(std::min(i + 1, used_lengths.size() - 1));
    }
    int count = 4;
    for (int i = 0; i < 19; ++i)
      if (length_code[static_cast<std::size_t>(kOrder[i])] != 0) count = std::max(count, i + 1);
    put(0, 1);  // normal
    put(static_cast<std::uint32_t>(count - 4), 4);
    for (int i = 0; i < count; ++i) put(static_cast<std::uint32_t>(length_code[static_cast<std::size_t>(kOrder[i])]), 3);
    put(0, 1);  // every symbol's length follows
    const std::vector<std::uint32_t> codes = canonical(length_code);
    for (int l : lengths) symbol(codes, length_code, static_cast<std::uint32_t>(l));
  }
  // The canonical codes of `lengths`, as deflate and lossless WebP assign them.
  static std::vector<std::uint32_t> canonical(const std::vector<int>& lengths) {
    int count[16] = {};
    for (int l : lengths) ++count[l];
    count[0] = 0;
    std::uint32_t next[16] = {};
    std::uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) next[bits] = code = (code + static_cast<std::uint32_t>(count[bits - 1])) << 1;
    std::vector<std::uint32_t> codes(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    return codes;
  }
  // Symbol `s` of a code: its bits from the most significant, as the reader takes them. A code of
  // one symbol takes none.
  void symbol(const std::vector<std::uint32_t>& codes, const std::vector<int>& lengths, std::uint32_t s) {
    if (std::count_if(lengths.begin(), lengths.end(), [](int l) { return l != 0; }) <= 1) return;
    for (int i = lengths[s] - 1; i >= 0; --i) put((codes[s] >> i) & 1, 1);
  }
  std::string bytes() const { return bytes_; }

 private:
  std::string bytes_;
  int used_ = 0;
};

// A lossless WebP of `width` x `height` black pixels whose entropy image (one code group for each
// 4 x 4 block) names `groups` groups (at most 65,536 and at most the blocks there are), each of
// five one-symbol codes: about 20 bits of data a group, and a few KiB of decoding tables each.
// The entropy image holds the group numbers 0, 1, ... in turn, coded once and then copied.
inline std::string webp_with_huffman_groups(std::uint32_t width, std::uint32_t height, std::uint32_t groups) {
  const std::uint32_t blocks_x = (width + 3) / 4, blocks_y = (height + 3) / 4;
  const std::uint64_t blocks = std::uint64_t(blocks_x) * blocks_y;
  if (groups == 0 || groups > 65536 || groups > blocks) throw std::invalid_argument("groups");
  // The copies reach back `groups` pixels: distance code groups + 120 (past the 120 short plane
  // codes), as a prefix and its extra bits.
  const std::uint32_t distance_code = groups + 120;
  std::uint32_t distance_prefix = 4, extra_bits = 0, offset = 0;
  for (;; ++distance_prefix) {
    extra_bits = (distance_prefix - 2) >> 1;
    offset = (2 + (distance_prefix & 1)) << extra_bits;
    if (distance_code <= offset + (1u << extra_bits)) break;
  }
  Vp8lBitWriter w;
  w.put(0x2f, 8);
  w.put(width - 1, 14);
  w.put(height - 1, 14);
  w.put(0, 1);  // no alpha
  w.put(0, 3);  // version
  w.put(0, 1);  // no transform
  w.put(0, 1);  // no colour cache
  w.put(1, 1);  // meta prefix codes
  w.put(0, 3);  // 4 x 4 blocks
  // The entropy image: its own colour cache bit, then one group of five codes. Green: the 256
  // literals at 9 bits and length prefix 23 (copies of 3073 to 4096 pixels) at 1 bit; red: 256
  // literals at 8 bits; blue, alpha and the distance one symbol each.
  w.put(0, 1);
  std::vector<int> green(256 + 24, 0), red(256, 8);
  for (int i = 0; i < 256; ++i) green[static_cast<std::size_t>(i)] = 9;
  green[256 + 23] = 1;
  w.normal_code(green);
  w.normal_code(red);
  w.one_symbol_code(0);
  w.one_symbol_code(0);
  w.one_symbol_code(distance_prefix);
  const auto green_codes = Vp8lBitWriter::canonical(green);
  const auto red_codes = Vp8lBitWriter::canonical(red);
  auto literal = [&](std::uint32_t group) {
    w.symbol(green_codes, green, group & 0xff);
    w.symbol(red_codes, red, group >> 8);
  };
  // The first `groups` blocks name each group once; the rest repeat them, copied 4096 at a time
  // (a stretch too short for a copy, under 3073, is written out).
  std::uint64_t at = 0;
  for (; at < groups; ++at) literal(static_cast<std::uint32_t>(at));
  while (at < blocks) {
    const std::uint64_t left = blocks - at;
    if (left < 3073) {
      literal(static_cast<std::uint32_t>(at % groups));
      ++at;
      continue;
    }
    const std::uint64_t length = std::min<std::uint64_t>(4096, left);
    w.symbol(green_codes, green, 256 + 23);
    w.put(static_cast<std::uint32_t>(length - 3073), 10);
    w.put(distance_code - offset - 1, static_cast<int>(extra_bits));
    at += length;
  }
  // The groups of the image itself: five one-symbol codes each, every pixel black, in no bits.
  for (std::uint32_t g = 0; g < groups; ++g)
    for (int code = 0; code < 5; ++code) w.one_symbol_code(0);
  std::string vp8l = w.bytes();
  vp8l += std::string(8, '\0');  // the reader looks ahead a few bytes
  auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  const std::uint32_t size = static_cast<std::uint32_t>(vp8l.size());
  if (size & 1) vp8l.push_back('\0');
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + 8 + vp8l.size())) + "WEBP" + "VP8L" + le32(size) + vp8l;
}

}  // namespace quorvel::testing

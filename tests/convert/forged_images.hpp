#pragma once
// Files that declare an image of any size while taking a few bytes of disk: a real header, data
// that goes wrong within its first rows, and a hole (the file is sparse) as long as the decoders'
// checks of the data's length ask for. A job that admits one from its header gets as far as the
// codec's own sentence about the damaged data, at once; one that refuses it does so from the header.
// The tests of the jobs' memory limits and the bench that measures them (bench/convert) share them.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include "image_helpers.hpp"
#include "jpeg_writer.hpp"

namespace quorvel::testing {

// Writes `head`, a hole of `hole` bytes, then `tail`.
inline void write_with_hole(const std::filesystem::path& path, const std::string& head, std::uint64_t hole,
                            const std::string& tail) {
  write_bytes(path, head);
  if (::truncate(path.c_str(), static_cast<off_t>(head.size() + hole)) != 0) throw std::runtime_error("truncate");
  std::ofstream(path, std::ios::binary | std::ios::app).write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

// A PNG of `width` x `height` in `colour` type and `depth`, whose IDAT chunk of zeros is as long as
// its rows need: zlib refuses the stream's first byte ("unknown compression method").
inline void forged_png(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, int colour,
                       int depth) {
  auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  const int channels = colour == 0 ? 1 : colour == 4 ? 2 : colour == 2 ? 3 : colour == 6 ? 4 : 1;
  const std::uint64_t filtered = (std::uint64_t(width) * channels * depth / 8 + 1) * height;
  const std::uint64_t idat = filtered / 1032 + 16;  // deflate's densest stream still fits
  const std::string ihdr = be32(width) + be32(height) + std::string{char(depth), char(colour), 0, 0, 0};
  const std::string head = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
                           be32(static_cast<std::uint32_t>(idat)) + "IDAT";
  write_with_hole(path, head, idat, std::string(4, '\0') + png_chunk("IEND", ""));
}

// A baseline JPEG (grey or colour, 4:2:0) whose frame says `width` x `height`: its scan holds two
// bytes and meets the end marker, where libjpeg stops with "premature end of data segment"; a
// hole after the marker gives the file the length the frame's blocks need of Huffman-coded data.
inline void forged_jpeg(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, bool colour) {
  const std::string small = libjpeg_compress(
      16, 16, colour ? 3 : 1, colour ? JCS_RGB : JCS_GRAYSCALE, [](jpeg_compress_struct&) {},
      [](unsigned y, std::vector<unsigned char>& row) {
        for (unsigned x = 0; x < row.size(); ++x) row[x] = static_cast<unsigned char>(x * 7 + y * 3);
      });
  std::string jpeg = with_frame(small, width, height).value();
  const auto sos = jpeg.find("\xFF\xDA");
  const unsigned sos_length =
      (static_cast<unsigned char>(jpeg[sos + 2]) << 8) | static_cast<unsigned char>(jpeg[sos + 3]);
  jpeg = jpeg.substr(0, sos + 2 + sos_length) + std::string(2, '\0') + "\xFF\xD9";
  // Two bits a block at least, for every block of every component, with room to spare.
  const std::uint64_t luma = std::uint64_t((width + 15) / 16 * 2) * ((height + 15) / 16 * 2);
  const std::uint64_t blocks = colour ? luma + luma / 2 : std::uint64_t((width + 7) / 8) * ((height + 7) / 8);
  write_with_hole(path, jpeg, blocks / 4 + 4096, "");
}

// A lossless WebP of `width` x `height` (with alpha or without) whose image chunk holds
// `data_bytes` of zeros after its header, which libwebp's decoder refuses at once.
inline void forged_webp(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height, bool alpha,
                        std::uint32_t data_bytes) {
  auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  const std::uint32_t bits = (width - 1) | ((height - 1) << 14) | (alpha ? 1u << 28 : 0u);
  const std::string vp8l = "\x2f" + le32(bits);
  const std::uint32_t chunk = static_cast<std::uint32_t>(vp8l.size()) + data_bytes;
  const std::string head = "RIFF" + le32(4 + 8 + chunk + (chunk & 1)) + "WEBPVP8L" + le32(chunk) + vp8l;
  write_with_hole(path, head, data_bytes + (chunk & 1), "");
}

// The header the decoder reads from `path`, or nothing when it refuses the file from it.
inline std::optional<ImageHeader> read_header(const std::filesystem::path& path) {
  std::optional<ImageHeader> header;
  (void)decode_image_file(path, [&header](const ImageHeader& h) -> Status {
    header = h;
    return fail("read");
  });
  return header;
}

// The largest side between 16 and 65536 of a square image that `admitted` takes, which takes
// every side below one it takes.
inline std::uint32_t largest_side(const std::function<bool(std::uint32_t side)>& admitted) {
  std::uint32_t lo = 16, hi = 65536;
  while (hi - lo > 1) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    (admitted(mid) ? lo : hi) = mid;
  }
  return lo;
}

}  // namespace quorvel::testing

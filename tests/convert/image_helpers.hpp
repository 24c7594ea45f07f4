#pragma once
// Small images made by the tests, written to real files.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "convert/image.hpp"

namespace quorvel::testing {

// A deterministic pattern; every sample differs from its neighbours so codecs have work to do.
inline DecodedImage make_image(std::uint32_t w, std::uint32_t h, PixelLayout layout, int depth = 8) {
  DecodedImage img;
  img.width = w;
  img.height = h;
  img.layout = layout;
  img.bit_depth = static_cast<std::uint8_t>(depth);
  img.pixels.resize(img.row_bytes() * h);
  for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>((i * 37 + i / 7) & 0xFF);
  return img;
}

inline std::string encode_or_die(const DecodedImage& img, std::string_view format) {
  auto bytes = encode_image(img, format);
  if (!bytes) throw std::runtime_error(bytes.error());
  return *bytes;
}

// A PNG chunk with its length and CRC.
inline std::string png_chunk(const std::string& type, const std::string& data) {
  auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  std::string body = type + data;
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

// A PNG of the given header around `idat`; without `end` the IEND chunk is left off.
inline std::string png_file(std::uint32_t w, std::uint32_t h, int colour, const std::string& idat, bool interlaced = false,
                            bool end = true) {
  auto be32 = [](std::uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  std::string ihdr = be32(w) + be32(h) + std::string{8, char(colour), 0, 0, char(interlaced ? 1 : 0)};
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat) +
         (end ? png_chunk("IEND", "") : "");
}

// `size` bytes of `fill`, as one zlib stream at the best compression (about 1/1000 of `size`).
inline std::string zlib_of_repeated(std::uint64_t size, char fill) {
  z_stream z{};
  if (deflateInit(&z, 9) != Z_OK) throw std::runtime_error("deflateInit");
  const std::string block(1 << 20, fill);
  std::string out;
  char buffer[1 << 16];
  for (std::uint64_t left = size;;) {
    const std::uint64_t take = std::min<std::uint64_t>(left, block.size());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    z.avail_in = static_cast<uInt>(take);
    left -= take;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&z);
  return out;
}

// A zlib stream of `rows` rows of zero samples, each with its filter byte.
inline std::string zlib_zero_rows(std::uint64_t rows, std::uint64_t row_bytes) {
  return zlib_of_repeated((row_bytes + 1) * rows, '\0');
}

// The largest resident size a child process reaches while running `job`, in MiB above the same
// child that runs nothing; a very large number when a child does not end normally.
template <class Job>
long peak_mib_above_idle(Job&& job) {
  auto peak = [&](bool run) -> long {
    pid_t child = fork();
    if (child == 0) {
      if (run) job();
      _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) return -1;
    return usage.ru_maxrss / 1024;
  };
  const long idle = peak(false);
  const long used = peak(true);
  return idle < 0 || used < 0 ? 1L << 20 : used - idle;
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A `width` x `height` binary PPM of one colour, written a row at a time (for cwebp).
inline void write_flat_ppm(const std::filesystem::path& path, int width, int height, char r, char g, char b) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << ' ' << height << "\n255\n";
  std::string row;
  for (int x = 0; x < width; ++x) row += std::string{r, g, b};
  for (int y = 0; y < height; ++y) out << row;
}

}  // namespace quorvel::testing

namespace quorvel {
inline std::string read_file_for_test(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace quorvel

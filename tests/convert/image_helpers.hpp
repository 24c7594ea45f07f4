#pragma once
// Small images made by the tests, written to real files.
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

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace quorvel::testing

namespace quorvel {
inline std::string read_file_for_test(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
}  // namespace quorvel

// make_codec_bombs FOLDER: writes the files worker_limits_probe.py measures the image commands on:
//   text.png          8 x 8 RGB, 100 zTXt chunks of 8 MB of text before its pixels (780 KB)
//   zeros.png         the same with 999 chunks of 8 MB of zero bytes (7.8 MB)
//   groups.webp       16383 x 4096 lossless, naming 65,536 Huffman code groups (300 KB)
//   groups-small.webp 3000 x 3000 the same way (the drag preview's case)
//   flat.png          4500 x 4400 of one colour (a WebP copy of it is 38 bytes)
//   photo.jpg         5184 x 3888 (20 MP) photo: smooth light, sensor noise in the low bits, quality 92
//   flat.ppm          6000 x 4000 of one colour, for cwebp
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "codec_bombs.hpp"
#include "convert/image.hpp"
#include "image_helpers.hpp"
#include "jpeg_writer.hpp"

int main(int argc, char** argv) {
  using namespace quorvel;
  namespace fs = std::filesystem;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_codec_bombs FOLDER\n");
    return 2;
  }
  const fs::path folder = argv[1];
  fs::create_directories(folder);
  testing::write_bytes(folder / "text.png", testing::png_with_text_chunks(100));
  testing::write_bytes(folder / "zeros.png", testing::png_with_text_chunks(999, 7'990'000, true));
  testing::write_bytes(folder / "groups.webp", testing::webp_with_huffman_groups(16383, 4096, 65536));
  testing::write_bytes(folder / "groups-small.webp", testing::webp_with_huffman_groups(3000, 3000, 65536));
  DecodedImage flat = testing::make_image(4500, 4400, PixelLayout::Rgb);
  for (std::size_t i = 0; i < flat.pixels.size(); ++i) flat.pixels[i] = static_cast<std::uint8_t>(60 + 40 * (i % 3));
  testing::write_bytes(folder / "flat.png", encode_image(flat, "png").value());
  std::uint32_t seed = 11;
  testing::write_bytes(folder / "photo.jpg",
                       testing::libjpeg_compress(
                           5184, 3888, 3, JCS_RGB, [](jpeg_compress_struct& cinfo) { jpeg_set_quality(&cinfo, 92, TRUE); },
                           [&seed](unsigned y, std::vector<unsigned char>& row) {
                             for (std::size_t i = 0; i < row.size(); ++i) {
                               const unsigned x = static_cast<unsigned>(i / 3), c = static_cast<unsigned>(i % 3);
                               seed = seed * 1664525u + 1013904223u;
                               row[i] = static_cast<unsigned char>(((x * 200 / 5184 + y * 55 / 3888 + c * 40) & 0xF0) |
                                                                   (seed >> 28));
                             }
                           }));
  std::ofstream ppm(folder / "flat.ppm", std::ios::binary);
  ppm << "P6\n6000 4000\n255\n";
  const std::string row = [] {
    std::string r;
    for (int x = 0; x < 6000; ++x) r += std::string{char(200), char(120), char(40)};
    return r;
  }();
  for (int y = 0; y < 4000; ++y) ppm << row;
  return 0;
}

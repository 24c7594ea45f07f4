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
#include <string>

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
  testing::write_bytes(folder / "photo.jpg", testing::camera_photo_jpeg());
  testing::write_flat_ppm(folder / "flat.ppm", 6000, 4000, char(200), char(120), char(40));
  return 0;
}

/*
 * Makes the drag preview. preview_png_blocking chooses by extension, decodes within
 * kPreviewDecodeBytes, shrinks the pixels with thumbnail and encodes them as PNG. Any step that
 * fails ends in page_icon_png, which draws its icon pixel by pixel.
 */
#include "convert/preview.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "convert/image.hpp"

namespace quorvel {

namespace {

// Extensions compare lower-cased, so ".JPG" matches ".jpg"; only A to Z change, and other bytes
// pass through.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Fits the image into 96 x 96 keeping its aspect ratio (small images grow); each target pixel
// averages the source pixels it covers, or repeats the nearest one when enlarging. Samples are
// read as 8-bit RGBA (the high byte of 16-bit ones, grey spread over the colours, opaque without
// alpha) where they are: a converted copy would hold the image twice over.
DecodedImage thumbnail(const DecodedImage& image) {
  const std::size_t channels = static_cast<std::size_t>(layout_channels(image.layout));
  const std::size_t sample_bytes = image.bit_depth / 8;
  const bool grey = channels <= 2;
  const bool alpha = channels == 2 || channels == 4;
  // These are the byte offsets of red, green and blue inside a pixel; for grey all three read the
  // one sample.
  const std::size_t offsets[3] = {0, grey ? 0 : sample_bytes, grey ? 0 : 2 * sample_bytes};
  // The smaller ratio fits both sides: 400 x 200 gives 0.24 and a 96 x 48 result, and 10 x 10
  // gives 9.6 and 96 x 96. The max below keeps each side at least 1.
  const double scale = std::min(96.0 / image.width, 96.0 / image.height);
  DecodedImage out;
  out.width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.width * scale)));
  out.height = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(image.height * scale)));
  out.layout = PixelLayout::Rgba;
  out.pixels.resize(std::size_t(out.width) * out.height * 4);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    std::uint32_t y0 = static_cast<std::uint32_t>(std::uint64_t(y) * image.height / out.height);
    // Output row y covers source rows [y0, y1). The max keeps at least one row when enlarging: for
    // 10 rows onto 96, row 0 gets y0 = 0 and y1 = 1.
    std::uint32_t y1 = std::max(y0 + 1, static_cast<std::uint32_t>(std::uint64_t(y + 1) * image.height / out.height));
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::uint32_t x0 = static_cast<std::uint32_t>(std::uint64_t(x) * image.width / out.width);
      std::uint32_t x1 = std::max(x0 + 1, static_cast<std::uint32_t>(std::uint64_t(x + 1) * image.width / out.width));
      std::uint64_t sum[4] = {};
      for (std::uint32_t sy = y0; sy < y1; ++sy)
        for (std::uint32_t sx = x0; sx < x1; ++sx) {
          const std::uint8_t* p = image.pixels.data() + (std::size_t(sy) * image.width + sx) * channels * sample_bytes;
          for (int c = 0; c < 3; ++c) sum[c] += p[offsets[c]];
          // Alpha is the last channel's first byte; without alpha every pixel counts as fully
          // opaque.
          sum[3] += alpha ? p[(channels - 1) * sample_bytes] : 255;
        }
      // The block's sum divided by its size is a truncated average; 400 source columns onto 96
      // give blocks of 4 or 5.
      const std::uint64_t count = std::uint64_t(y1 - y0) * (x1 - x0);
      for (int c = 0; c < 4; ++c)
        out.pixels[(std::size_t(y) * out.width + x) * 4 + c] = static_cast<std::uint8_t>(sum[c] / count);
    }
  }
  return out;
}

}  // namespace

std::string page_icon_png() {
  DecodedImage icon;
  icon.width = 56;
  icon.height = 68;
  icon.layout = PixelLayout::Rgba;
  icon.pixels.resize(56 * 68 * 4);
  for (std::uint32_t y = 0; y < 68; ++y) {
    for (std::uint32_t x = 0; x < 56; ++x) {
      std::uint8_t rgba[4];
      auto set = [&](std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
        rgba[0] = r, rgba[1] = g, rgba[2] = b, rgba[3] = a;
      };
      // In the top-right 16 x 16 corner, pixels below the diagonal get the flap colour and those
      // above are transparent. This test comes first, so the corner has no border.
      if (y < 16 && x >= 40) {
        if (x - 40 < y)
          set(196, 200, 208, 255);
        else
          set(0, 0, 0, 0);
      } else if (x < 2 || x > 53 || y < 2 || y > 65) {
        set(150, 156, 166, 255);
      } else {
        set(236, 238, 242, 255);
      }
      std::memcpy(&icon.pixels[(std::size_t(y) * 56 + x) * 4], rgba, 4);
    }
  }
  auto png = encode_image(icon, "png");
  // Returns an empty string when the icon cannot be encoded.
  return png ? *png : std::string();
}

std::string preview_png_blocking(const std::string& path) {
  const std::string ext = lower_ascii(std::filesystem::path(path).extension().string());
  if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".webp") {
    // The check refuses any header whose decode_bytes passes the budget. A failed decode, like a
    // failed encode, falls through to the icon.
    auto img = decode_image_file_reduced(path, kPreviewDecodeBytes, [](const ImageHeader& header) -> Status {
      if (header.decode_bytes > kPreviewDecodeBytes) return fail("too large for a preview");
      return {};
    });
    if (img) {
      auto png = encode_image(thumbnail(*img), "png");
      if (png) return *png;
    }
  }
  return page_icon_png();
}

}  // namespace quorvel

#include <gtest/gtest.h>
#include <zlib.h>

#include "convert/image.hpp"
#include "image_helpers.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

using testing::encode_or_die;
using testing::make_image;

DecodedImage decode_or_die(const std::string& bytes) {
  auto img = decode_image_bytes(bytes, ImageFormat::Unknown);
  if (!img) throw std::runtime_error(img.error());
  return *img;
}

int jpeg_components(const std::string& jpeg) {
  // The component count follows the SOF0 marker's length, precision, height and width.
  auto sof = jpeg.find("\xFF\xC0");
  return sof == std::string::npos ? -1 : static_cast<unsigned char>(jpeg[sof + 9]);
}

struct LayoutCase {
  PixelLayout in;
  int depth;
  std::string format;
  PixelLayout out;
  int out_depth;
};

TEST(ImageCodecs, LayoutsAfterEncodingAndDecodingAgain) {
  const LayoutCase cases[] = {
      {PixelLayout::Rgba, 8, "jpeg", PixelLayout::Rgb, 8},
      {PixelLayout::Rgba, 16, "jpeg", PixelLayout::Rgb, 8},
      {PixelLayout::Rgb, 16, "jpeg", PixelLayout::Rgb, 8},
      {PixelLayout::Grey, 8, "jpeg", PixelLayout::Grey, 8},
      {PixelLayout::GreyAlpha, 16, "jpeg", PixelLayout::Grey, 8},
      {PixelLayout::Grey, 16, "png", PixelLayout::Grey, 16},
      {PixelLayout::Rgba, 16, "png", PixelLayout::Rgba, 16},
      {PixelLayout::GreyAlpha, 8, "png", PixelLayout::GreyAlpha, 8},
      {PixelLayout::Rgba, 16, "webp", PixelLayout::Rgba, 8},
      {PixelLayout::Rgb, 8, "webp", PixelLayout::Rgb, 8},
      {PixelLayout::Grey, 8, "webp", PixelLayout::Rgb, 8},  // WebP has no grey layout
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + " from layout " + std::to_string(int(c.in)) + "/" + std::to_string(c.depth));
    auto img = make_image(20, 10, c.in, c.depth);
    auto decoded = decode_or_die(encode_or_die(img, c.format));
    EXPECT_EQ(decoded.width, 20u);
    EXPECT_EQ(decoded.height, 10u);
    EXPECT_EQ(decoded.layout, c.out);
    EXPECT_EQ(decoded.bit_depth, c.out_depth);
  }
}

TEST(ImageCodecs, PngAndLosslessWebpKeepEverySample) {
  auto img16 = make_image(17, 9, PixelLayout::Rgba, 16);
  EXPECT_EQ(decode_or_die(encode_or_die(img16, "png")).pixels, img16.pixels);

  auto img8 = make_image(17, 9, PixelLayout::Rgba, 8);
  EXPECT_EQ(decode_or_die(encode_or_die(img8, "webp")).pixels, img8.pixels);
  // 16-bit samples reach WebP as their high byte.
  EXPECT_EQ(decode_or_die(encode_or_die(img16, "webp")).pixels, to_8bit(img16).pixels);
}

TEST(ImageCodecs, JpegDropsAlphaWithoutCompositing) {
  // Fully transparent red: the JPEG shows red, not a background colour.
  DecodedImage img;
  img.width = img.height = 16;
  img.layout = PixelLayout::Rgba;
  img.pixels.assign(16 * 16 * 4, 0);
  for (std::size_t p = 0; p < 256; ++p) img.pixels[p * 4] = 255;
  std::string jpeg = encode_or_die(img, "jpeg");
  EXPECT_EQ(jpeg_components(jpeg), 3);
  auto back = decode_or_die(jpeg);
  ASSERT_EQ(back.layout, PixelLayout::Rgb);
  EXPECT_GT(back.pixels[0], 240);
  EXPECT_LT(back.pixels[1], 16);
  EXPECT_LT(back.pixels[2], 16);
}

TEST(ImageCodecs, JpegUsesQuality75TablesAndNoSubsampling) {
  std::string jpeg = encode_or_die(make_image(16, 16, PixelLayout::Rgb), "jpeg");
  EXPECT_EQ(jpeg_components(jpeg), 3);
  auto sof = jpeg.find("\xFF\xC0");  // baseline
  ASSERT_NE(sof, std::string::npos);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(static_cast<unsigned char>(jpeg[sof + 11 + c * 3]), 0x11) << c;
  // First luminance table entry: standard 16 scaled to quality 75 is (16 + 1) / 2 = 8.
  auto dqt = jpeg.find("\xFF\xDB");
  ASSERT_NE(dqt, std::string::npos);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[dqt + 5]), 8);
  EXPECT_EQ(jpeg_components(encode_or_die(make_image(16, 16, PixelLayout::GreyAlpha), "jpeg")), 1);
}

TEST(ImageCodecs, SignatureBeatsExtension) {
  testing::TempDir dir;
  auto img = make_image(8, 8, PixelLayout::Rgb);
  testing::write_bytes(dir.path() / "really-png.jpg", encode_or_die(img, "png"));
  testing::write_bytes(dir.path() / "really-webp.png", encode_or_die(img, "webp"));
  auto png = decode_image_file(dir.path() / "really-png.jpg");
  ASSERT_TRUE(png) << png.error();
  EXPECT_EQ(png->pixels, img.pixels);
  auto webp = decode_image_file(dir.path() / "really-webp.png");
  ASSERT_TRUE(webp) << webp.error();
  EXPECT_EQ(webp->pixels, img.pixels);
}

std::string png_chunk(const std::string& type, const std::string& data) {
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  std::string body = type + data;
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
}

TEST(ImageCodecs, HugeHeadersAreRefusedBeforeAllocating) {
  // A PNG header claiming 30000 x 30000 RGBA (3.6 GB) with a valid CRC and no pixel data.
  std::string ihdr{"\x00\x00\x75\x30\x00\x00\x75\x30\x08\x06\x00\x00\x00", 13};
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) +
                    png_chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + png_chunk("IEND", "");
  auto r = decode_image_bytes(png, ImageFormat::Unknown);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("too large"), std::string::npos) << r.error();
  // One row two billion pixels wide: refused before libpng sizes its row buffers.
  std::string wide_ihdr{"\x77\x35\x94\x00\x00\x00\x00\x01\x08\x06\x00\x00\x00", 13};
  std::string wide = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", wide_ihdr) +
                     png_chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + png_chunk("IEND", "");
  r = decode_image_bytes(wide, ImageFormat::Unknown);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("too large"), std::string::npos) << r.error();

  // A real JPEG whose frame header is patched to claim 60000 x 60000 RGB.
  std::string jpeg = encode_or_die(make_image(8, 8, PixelLayout::Rgb), "jpeg");
  auto sof = jpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  jpeg.replace(sof + 5, 4, "\xEA\x60\xEA\x60");
  r = decode_image_bytes(jpeg, ImageFormat::Unknown);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("too large"), std::string::npos) << r.error();
}

TEST(ImageCodecs, UnsupportedAndCorruptFilesGiveADescription) {
  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"anim.gif", "GIF89a\x01\x00\x01\x00"},
      {"pic.bmp", "BM...."},
      {"notes.txt", "hello, world"},
      {"cut.png", encode_or_die(make_image(8, 8, PixelLayout::Rgb), "png").substr(0, 60)},
      {"cut.webp", encode_or_die(make_image(8, 8, PixelLayout::Rgb), "webp").substr(0, 20)},
      {"empty.jpg", ""},
  };
  for (const auto& c : cases) {
    testing::write_bytes(dir.path() / c.name, c.bytes);
    auto r = decode_image_file(dir.path() / c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_FALSE(r.error().empty()) << c.name;
  }
  auto missing = decode_image_file(dir.path() / "missing.png");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
}

TEST(ImageCodecs, EncoderLimitsAreTheCodecsFailures) {
  auto wide = make_image(20000, 1, PixelLayout::Rgb);
  EXPECT_FALSE(encode_image(wide, "webp"));
  EXPECT_TRUE(encode_image(wide, "jpeg"));
  auto wider = make_image(70000, 1, PixelLayout::Grey);
  auto jpeg = encode_image(wider, "jpeg");
  ASSERT_FALSE(jpeg);
  EXPECT_FALSE(jpeg.error().empty());
  EXPECT_FALSE(encode_image(wider, "pdf"));
  EXPECT_EQ(encode_image(wide, "gif").error(), "unknown format");
}

TEST(ImageCodecs, EncodedSizeMatchesTheEncodingItself) {
  auto img = make_image(33, 21, PixelLayout::Rgba);
  for (const char* format : {"png", "jpeg", "webp", "pdf"})
    EXPECT_EQ(encoded_size(img, format).value(), encode_or_die(img, format).size()) << format;
}

}  // namespace
}  // namespace quorvel

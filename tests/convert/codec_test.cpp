#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "convert/image.hpp"
#include "image_helpers.hpp"
#include "jpeg_writer.hpp"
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

TEST(ImageCodecs, PixelBuffersKeepTheirFirstBytesWhenResizedAndCopyDeeply) {
  auto bytes = [](const PixelBuffer& b) { return std::vector<std::uint8_t>(b.begin(), b.end()); };
  PixelBuffer a;
  a.assign(4, 7);
  a.resize(6);
  a[4] = a[5] = 9;
  PixelBuffer copy = a;
  copy.resize(2);
  copy[0] = 1;
  EXPECT_EQ(bytes(a), (std::vector<std::uint8_t>{7, 7, 7, 7, 9, 9}));
  EXPECT_EQ(bytes(copy), (std::vector<std::uint8_t>{1, 7}));
  PixelBuffer moved = std::move(a);
  EXPECT_EQ(moved.size(), 6u);
  copy = moved;
  EXPECT_EQ(copy, moved);
  copy[5] = 0;
  EXPECT_FALSE(copy == moved);
}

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

using testing::png_chunk;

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
  // libwebp's largest side is 16383 pixels, libjpeg's 65500: a pixel short of the nominal limits.
  EXPECT_TRUE(encode_image(make_image(16383, 1, PixelLayout::Rgb), "webp"));
  auto wide = make_image(16384, 1, PixelLayout::Rgb);
  auto webp = encode_image(wide, "webp");
  ASSERT_FALSE(webp);
  EXPECT_NE(webp.error().find("16383"), std::string::npos) << webp.error();
  EXPECT_TRUE(encode_image(wide, "jpeg"));
  EXPECT_TRUE(encode_image(make_image(1, 65500, PixelLayout::Grey), "jpeg"));
  auto wider = make_image(65501, 1, PixelLayout::Grey);
  auto jpeg = encode_image(wider, "jpeg");
  ASSERT_FALSE(jpeg);
  EXPECT_NE(jpeg.error().find("65500"), std::string::npos) << jpeg.error();
  EXPECT_EQ(encode_image(wider, "pdf").error(), jpeg.error());
  EXPECT_EQ(encode_image(wide, "gif").error(), "unknown format");
}

TEST(ImageCodecs, EncodedSizeMatchesTheEncodingItself) {
  auto img = make_image(33, 21, PixelLayout::Rgba);
  for (const char* format : {"png", "jpeg", "webp", "pdf"})
    EXPECT_EQ(encoded_size(img, format).value(), encode_or_die(img, format).size()) << format;
}

// ---- damaged, CMYK and hostile inputs ----

// A JPEG whose pixels are CMYK. `adobe` writes the Adobe marker, and with it the inverted samples
// Photoshop and ImageMagick store; without it the samples are plain ink amounts.
std::string cmyk_jpeg(bool adobe, std::array<std::uint8_t, 4> ink) {
  return testing::libjpeg_compress(
      8, 8, 4, JCS_CMYK,
      [&](jpeg_compress_struct& cinfo) {
        jpeg_set_colorspace(&cinfo, JCS_CMYK);
        jpeg_set_quality(&cinfo, 95, TRUE);
        cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
      },
      [&](unsigned, std::vector<unsigned char>& row) {
        for (std::size_t i = 0; i < row.size(); ++i) row[i] = adobe ? 255 - ink[i % 4] : ink[i % 4];
      });
}

void expect_colour(const DecodedImage& img, std::uint32_t x, std::uint32_t y, std::array<int, 3> rgb) {
  ASSERT_EQ(img.layout, PixelLayout::Rgb);
  const std::uint8_t* p = img.pixels.data() + (std::size_t(y) * img.width + x) * 3;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], rgb[c], 12) << "pixel " << x << "," << y << " channel " << c;
}

TEST(ImageCodecs, CmykAndYcckJpegsDecodeToRgb) {
  // Made by ImageMagick (convert ... -colorspace CMYK): YCCK with the Adobe marker, red over blue.
  auto ycck = decode_image_file(testing::fixture_path("convert/ycck-red-over-blue.jpg"));
  ASSERT_TRUE(ycck) << ycck.error();
  EXPECT_EQ(ycck->width, 16u);
  expect_colour(*ycck, 8, 2, {255, 0, 0});
  expect_colour(*ycck, 8, 13, {0, 0, 255});

  // Red ink (magenta + yellow) and a 50 % grey (black ink only), with and without the marker.
  for (bool adobe : {true, false}) {
    SCOPED_TRACE(adobe ? "Adobe (inverted)" : "plain CMYK");
    auto red = decode_image_bytes(cmyk_jpeg(adobe, {0, 255, 255, 0}), ImageFormat::Unknown);
    ASSERT_TRUE(red) << red.error();
    expect_colour(*red, 3, 3, {255, 0, 0});
    auto grey = decode_image_bytes(cmyk_jpeg(adobe, {0, 0, 0, 128}), ImageFormat::Unknown);
    ASSERT_TRUE(grey) << grey.error();
    expect_colour(*grey, 3, 3, {127, 127, 127});
  }
}

TEST(ImageCodecs, TruncatedOrCorruptJpegIsRefused) {
  auto noise = make_image(64, 48, PixelLayout::Rgb);
  std::string whole = encode_or_die(noise, "jpeg");
  const auto scan = whole.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  std::string marker_inside = whole;
  marker_inside.replace(scan + (whole.size() - scan) / 2, 2, "\xFF\xD9");  // an end marker inside the scan
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      // Made by ImageMagick (a 96 x 64 gradient) and cut to half its bytes.
      {"ImageMagick file cut in half", read_file_for_test(testing::fixture_path("convert/cut-in-half.jpg"))},
      {"own encoding cut at 70 %", whole.substr(0, whole.size() * 7 / 10)},
      {"end marker inside the scan", marker_inside},
      // libjpeg reads past the last row for the end marker, and warns when it is not there.
      {"own encoding without its end marker", whole.substr(0, whole.size() - 2)},
  };
  for (const auto& c : cases) {
    auto r = decode_image_bytes(c.bytes, ImageFormat::Jpeg);
    ASSERT_FALSE(r) << c.name << " decoded without error";
    EXPECT_NE(r.error().find("JPEG"), std::string::npos) << c.name << ": " << r.error();
  }
}

std::string le32(std::uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// A lossless WebP that is a header and nothing else: 25 bytes.
std::string webp_lossless_header(std::uint32_t w, std::uint32_t h, bool alpha) {
  const std::uint32_t bits = (w - 1) | ((h - 1) << 14) | (alpha ? 1u << 28 : 0u);
  std::string vp8l = "\x2f" + le32(bits);
  return "RIFF" + le32(4 + 8 + 5) + "WEBP" + "VP8L" + le32(5) + vp8l;
}

// A lossy key frame header whose first partition promises more data than the file holds.
std::string webp_lossy_header(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t tag = (200u << 5) | 0x10;  // key frame, version 0, shown, partition 200 bytes
  std::string frame{char(tag), char(tag >> 8), char(tag >> 16), '\x9d', '\x01', '\x2a',
                    char(w), char(w >> 8), char(h), char(h >> 8)};
  frame += std::string(10, '\0');
  return "RIFF" + le32(4 + 8 + 4000) + "WEBP" + "VP8 " + le32(4000) + frame;
}

long decode_peak_mib(const std::string& bytes) {
  return testing::peak_mib_above_idle([&] { (void)decode_image_bytes(bytes, ImageFormat::Unknown); });
}

TEST(ImageCodecs, HostileWebpHeadersCostAlmostNothing) {
  // 10245 x 9217 RGB(A): 283-378 MB of pixels declared by files of a few dozen bytes.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"lossless", webp_lossless_header(10245, 9217, false)},
      {"lossless with alpha", webp_lossless_header(10245, 9217, true)},
      {"lossy", webp_lossy_header(10245, 9217)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_image_bytes(c.bytes, ImageFormat::Unknown);
    ASSERT_FALSE(r);
    EXPECT_LT(decode_peak_mib(c.bytes), 48) << r.error();
  }
  // The lossless decoder keeps a 32-bit word per pixel beside the output: that counts against
  // the limit before anything is decoded.
  EXPECT_EQ(webp_lossless_header(10245, 9217, false).size(), 25u);
  auto r = decode_image_bytes(webp_lossless_header(10245, 9217, false), ImageFormat::Unknown);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("too large"), std::string::npos) << r.error();
}

TEST(ImageCodecs, OnlyRegularFilesAreRead) {
  testing::TempDir dir;
  const auto fifo = dir.path() / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto link = dir.path() / "link-to-pipe.jpg";
  std::filesystem::create_symlink(fifo, link);
  for (const std::filesystem::path& path : {fifo, link, std::filesystem::path("/dev/zero"), dir.path()}) {
    SCOPED_TRACE(path.string());
    auto job = std::async(std::launch::async, [path] { return decode_image_file(path); });
    if (job.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // Release the reader stuck in open() so the test can end, then fail.
      int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      FAIL() << "reading the path did not return";
    }
    auto r = job.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), path.string() + " is not a regular file");
  }
}

}  // namespace
}  // namespace quorvel

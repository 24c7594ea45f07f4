// Image bombs: files whose header or layout already shows that they will be refused must be
// refused from it, before memory or work goes into decoding them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "convert/convert.hpp"
#include "convert/image.hpp"
#include "image_helpers.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using testing::encode_or_die;
using testing::make_image;
using testing::png_file;
using testing::zlib_zero_rows;

// Far below what decoding any of these inputs would touch.
constexpr long kRefusalMib = 48;

std::string be16(unsigned v) { return {char(v >> 8), char(v)}; }
std::string le32(std::uint32_t v) { return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }

// Our own JPEG's header up to the end of its scan header, its frame made `w` x `h`. Zero bits then
// decode as valid data with the standard tables, so a decoder fills every row before it looks for
// the end marker.
std::string jpeg_header(unsigned w, unsigned h) {
  std::string jpeg = encode_or_die(make_image(8, 8, PixelLayout::Rgb), "jpeg");
  const auto sof = jpeg.find("\xFF\xC0");
  const auto sos = jpeg.find("\xFF\xDA");
  jpeg.replace(sof + 5, 4, be16(h) + be16(w));
  const unsigned sos_length = (static_cast<unsigned char>(jpeg[sos + 2]) << 8) | static_cast<unsigned char>(jpeg[sos + 3]);
  return jpeg.substr(0, sos + 2 + sos_length);
}

// Writes `head`, then makes the file `size` bytes long; the rest reads as zeros without taking
// disk space.
fs::path sparse_file(const fs::path& path, const std::string& head, off_t size) {
  testing::write_bytes(path, head);
  if (::truncate(path.c_str(), size) != 0) ADD_FAILURE() << "truncate " << path;
  return path;
}

TEST(HostileImages, RefusedFromHeaderOrLayoutWithoutDecoding) {
  const struct {
    const char* name;
    std::string bytes;
    const char* refusal;
  } cases[] = {
      // Rows cost work and bookkeeping beside their pixels: these ask for gigabytes of it.
      {"1 x 100,000,000 RGB, data for a few rows", png_file(1, 100'000'000, 2, zlib_zero_rows(4000, 3)), "too large"},
      {"1 x 500,000,000 grey in 69 bytes", png_file(1, 500'000'000, 0, zlib_zero_rows(63, 1)), "too large"},
      {"1 x 100,000,000 grey, interlaced", png_file(1, 100'000'000, 0, zlib_zero_rows(4000, 1), true), "too large"},
      // Within the limit, but a few bytes cannot inflate to 8,000,000 rows.
      {"1 x 8,000,000 grey in a hundred bytes", png_file(1, 8'000'000, 0, zlib_zero_rows(4000, 1)), "Not enough image data"},
      // Every row is there, the end chunk is not: refused before the rows are decoded.
      {"4096 x 4096 RGBA without its end chunk", png_file(4096, 4096, 6, zlib_zero_rows(4096, 4096 * 4), false, false),
       "unexpected end of PNG data"},
      {"6000 x 6000 JPEG whose data decodes, without its end marker",
       jpeg_header(6000, 6000) + std::string(16 << 20, '\0'), "Premature end of JPEG file"},
  };
  EXPECT_EQ(cases[1].bytes.size(), 69u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_image_bytes(c.bytes, ImageFormat::Unknown);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(c.refusal), std::string::npos) << r.error();
    EXPECT_LT(testing::peak_mib_above_idle([&] { (void)decode_image_bytes(c.bytes, ImageFormat::Unknown); }), kRefusalMib);
  }
}

TEST(HostileImages, AFileWithTheImageItDeclaresStillDecodes) {
  // The same shapes, whole: the checks above refuse nothing a real file holds.
  for (bool interlaced : {false, true}) {
    // One pixel wide, the interlaced passes hold 100,000 rows of one sample between them too.
    auto tall = decode_image_bytes(png_file(1, 100'000, 0, zlib_zero_rows(100'000, 1), interlaced), ImageFormat::Unknown);
    ASSERT_TRUE(tall) << tall.error();
    EXPECT_EQ(tall->height, 100'000u);
  }
  auto image = make_image(37, 29, PixelLayout::Rgba);
  for (const auto& format : {"png", "jpeg", "webp"}) {
    auto back = decode_image_bytes(encode_or_die(image, format), ImageFormat::Unknown);
    EXPECT_TRUE(back) << format << ": " << back.error();
  }
  // A JPEG with data after its end marker (a phone's trailer) is whole.
  auto trailed = decode_image_bytes(encode_or_die(image, "jpeg") + std::string(70'000, 'x'), ImageFormat::Unknown);
  EXPECT_TRUE(trailed) << trailed.error();
  // An extended WebP whose image chunk is followed by metadata, which the decoder never reads.
  const std::string simple = encode_or_die(image, "webp");
  auto le24 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16)}; };
  const std::string vp8x = "VP8X" + le32(10) + std::string{0x18, 0, 0, 0} + le24(37 - 1) + le24(29 - 1);
  const std::string exif = "EXIF" + le32(100'000) + std::string(100'000, 'e');
  const std::string body = "WEBP" + vp8x + simple.substr(12) + exif;
  auto extended = decode_image_bytes("RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body, ImageFormat::Unknown);
  ASSERT_TRUE(extended) << extended.error();
  EXPECT_EQ(extended->pixels, image.pixels);
}

// A progressive JPEG, grey or colour: libjpeg's usual scan script, or (grey) one scan per
// coefficient and bit.
std::string progressive_jpeg(unsigned side, bool scan_every_bit, bool colour = false) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = cinfo.image_height = side;
  cinfo.input_components = colour ? 3 : 1;
  cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  std::vector<jpeg_scan_info> scans;
  if (scan_every_bit) {
    for (int k = 0; k < 64; ++k) {
      scans.push_back({1, {0}, k, k, 0, 10});
      for (int al = 9; al >= 0; --al) scans.push_back({1, {0}, k, k, al + 1, al});
    }
    cinfo.scan_info = scans.data();
    cinfo.num_scans = static_cast<int>(scans.size());
  } else {
    jpeg_simple_progression(&cinfo);
  }
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(side * static_cast<unsigned>(cinfo.input_components));
  while (cinfo.next_scanline < side) {
    for (unsigned x = 0; x < row.size(); ++x) row[x] = static_cast<unsigned char>(x * 7 + cinfo.next_scanline * 3);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

TEST(HostileImages, AJpegOfHundredsOfScansIsRefused) {
  // Every scan is a pass over the whole image: 704 of them cost a hundred times a usual decode.
  auto many = decode_image_bytes(progressive_jpeg(512, true), ImageFormat::Unknown);
  ASSERT_FALSE(many);
  EXPECT_NE(many.error().find("too many scans"), std::string::npos) << many.error();
  auto usual = decode_image_bytes(progressive_jpeg(512, false), ImageFormat::Unknown);
  ASSERT_TRUE(usual) << usual.error();
  EXPECT_EQ(usual->width, 512u);
}

// A large progressive JPEG is refused from its frame header: its pixels would fit, the
// coefficients progressive decoding keeps for the whole image would not, and the refusal says so.
TEST(HostileImages, AProgressiveJpegOverTheMemoryLimitNamesProgressiveDecoding) {
  const std::string small = progressive_jpeg(16, false, true);
  const auto sof = small.find("\xFF\xC2");
  ASSERT_NE(sof, std::string::npos);
  const struct {
    unsigned width, height;
    std::string refusal;
  } cases[] = {
      {12000, 9000,
       "the image is too large: progressive decoding of 12000 x 9000 pixels needs more than the 512 MiB memory limit"},
      // Its pixels alone are over the limit: they are what the sentence names.
      {20000, 20000, "the image is too large: 20000 x 20000 pixels need more than the 512 MiB memory limit"},
  };
  for (const auto& c : cases) {
    std::string big = small;
    big.replace(sof + 5, 4, be16(c.height) + be16(c.width));
    auto r = decode_image_bytes(big, ImageFormat::Unknown);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.refusal);
  }
}

// Large files that start like an image and then go wrong are refused by every job without being
// read whole.
TEST(HostileImages, LargeDamagedFilesAreRefusedByEveryJobInLittleMemory) {
  testing::TempDir dir;
  const off_t size = 128 << 20;
  const std::string vp8l = "\x2f" + le32((1000 - 1) | ((1000 - 1) << 14));
  const fs::path files[] = {
      sparse_file(dir.path() / "start-then-zeros.jpg", "\xFF\xD8\xFF", size),
      sparse_file(dir.path() / "frame-then-zeros.jpg", jpeg_header(6000, 6000), size),
      sparse_file(dir.path() / "lossless-then-zeros.webp",
                  "RIFF" + le32(size - 8) + "WEBPVP8L" + le32(size - 20) + vp8l, size),
  };
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    ASSERT_FALSE(decode_image_file(path));
    const long peak = testing::peak_mib_above_idle([&] {
      bool any_answer = static_cast<bool>(estimate_image_blocking(path)) || static_cast<bool>(image_png_blocking(path));
      for (const char* format : {"png", "jpeg", "webp", "pdf"})
        any_answer = any_answer || static_cast<bool>(convert_image_blocking(path, format));
      if (any_answer) _exit(3);
    });
    EXPECT_LT(peak, kRefusalMib);
  }
}

TEST(HostileImages, EncoderLimitsAreCheckedBeforeDecoding) {
  testing::TempDir dir;
  // 80 and 70 MB of grey pixels; WebP takes at most 16383 pixels a side, JPEG 65500.
  const auto too_wide_for_webp = dir.path() / "20000x4000.png";
  testing::write_bytes(too_wide_for_webp, png_file(20000, 4000, 0, zlib_zero_rows(4000, 20000)));
  const auto too_wide_for_jpeg = dir.path() / "70000x1000.png";
  testing::write_bytes(too_wide_for_jpeg, png_file(70000, 1000, 0, zlib_zero_rows(1000, 70000)));
  const std::string webp_refusal = encode_image(make_image(16384, 1, PixelLayout::Grey), "webp").error();
  const std::string jpeg_refusal = encode_image(make_image(65501, 1, PixelLayout::Grey), "jpeg").error();
  const struct {
    fs::path path;
    const char* format;  // nullptr: estimate_image
    std::string refusal;
  } cases[] = {
      {too_wide_for_webp, nullptr, webp_refusal}, {too_wide_for_webp, "webp", webp_refusal},
      {too_wide_for_jpeg, nullptr, jpeg_refusal},  // the JPEG size is reported first
      {too_wide_for_jpeg, "jpeg", jpeg_refusal},   {too_wide_for_jpeg, "pdf", jpeg_refusal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.filename().string() + " " + (c.format ? c.format : "estimate"));
    auto job = [&]() -> std::string {
      if (!c.format) return estimate_image_blocking(c.path).error();
      return convert_image_blocking(c.path, c.format).error();
    };
    EXPECT_EQ(job(), c.refusal);
    EXPECT_LT(testing::peak_mib_above_idle([&] { (void)job(); }), kRefusalMib);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "no copy written";
}

}  // namespace
}  // namespace quorvel

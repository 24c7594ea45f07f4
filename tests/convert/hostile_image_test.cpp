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

#include "convert/base64.hpp"
#include "convert/convert.hpp"
#include "codec_bombs.hpp"
#include "convert/image.hpp"
#include "convert/preview.hpp"
#include "image_helpers.hpp"
#include "jpeg_writer.hpp"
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

// libpng inflates and keeps every compressed text chunk before the pixels (up to 8 MB each, a
// thousand of them) unless told not to: 100 of them take 780 KB of file and once took every job
// 808 MB. Only the pixels are read now.
TEST(HostileImages, TextChunksBeforeThePixelsAreNeverInflated) {
  testing::TempDir dir;
  const fs::path path = dir.path() / "notes.png";
  testing::write_bytes(path, testing::png_with_text_chunks(100));
  EXPECT_LT(fs::file_size(path), 800'000u);
  const struct {
    const char* name;
    std::function<std::string()> run;
  } jobs[] = {
      {"estimate_image", [&] { auto r = estimate_image_blocking(path); return r ? "ok" : r.error(); }},
      {"image_png", [&] { auto r = image_png_blocking(path); return r ? "ok" : r.error(); }},
      {"convert_image png", [&] { auto r = convert_image_blocking(path, "png"); return r ? "ok" : r.error(); }},
      {"drag preview", [&] { return preview_png_blocking(path.string()) != page_icon_png() ? "ok" : "the page icon"; }},
  };
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.name);
    EXPECT_EQ(job.run(), "ok");
    EXPECT_LT(testing::peak_mib_above_idle([&] { (void)job.run(); }), kRefusalMib);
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

enum class Scans {
  Sequential,
  Progressive,          // libjpeg's usual scan script
  EveryCoefficientBit,  // grey: one scan per coefficient and bit
  DcThenAc,             // grey: a DC scan (a code per block) and one scan of every AC coefficient
  DcThenBands,          // grey: a DC scan and one scan for each of the first `bands` AC coefficients
};

struct JpegSpec {
  unsigned width = 16, height = 16;
  bool colour = false;
  Scans scans = Scans::Sequential;
  bool arithmetic = false;
  bool flat = false;  // one grey level: optimal Huffman codes then spend the least a block can take
  int bands = 0;      // Scans::DcThenBands
};

// A JPEG written by libjpeg itself, with optimal Huffman tables: what other encoders write, or the
// smallest file a frame can have.
std::string libjpeg_file(const JpegSpec& spec) {
  std::vector<jpeg_scan_info> scans;
  switch (spec.scans) {
    case Scans::Sequential:
    case Scans::Progressive: break;  // libjpeg's own script, chosen below
    case Scans::EveryCoefficientBit:
      for (int k = 0; k < 64; ++k) {
        scans.push_back({1, {0}, k, k, 0, 10});
        for (int al = 9; al >= 0; --al) scans.push_back({1, {0}, k, k, al + 1, al});
      }
      break;
    case Scans::DcThenAc: scans = {{1, {0}, 0, 0, 0, 0}, {1, {0}, 1, 63, 0, 0}}; break;
    case Scans::DcThenBands:
      scans = {{1, {0}, 0, 0, 0, 0}};
      for (int k = 1; k <= spec.bands; ++k) scans.push_back({1, {0}, k, k, 0, 0});
      break;
  }
  return testing::libjpeg_compress(
      spec.width, spec.height, spec.colour ? 3 : 1, spec.colour ? JCS_RGB : JCS_GRAYSCALE,
      [&](jpeg_compress_struct& cinfo) {
        cinfo.arith_code = spec.arithmetic ? TRUE : FALSE;
        cinfo.optimize_coding = spec.arithmetic ? FALSE : TRUE;
        if (spec.scans == Scans::Progressive) jpeg_simple_progression(&cinfo);
        if (!scans.empty()) {
          cinfo.scan_info = scans.data();
          cinfo.num_scans = static_cast<int>(scans.size());
        }
      },
      [&](unsigned y, std::vector<unsigned char>& row) {
        for (unsigned x = 0; x < row.size(); ++x) row[x] = spec.flat ? 128 : static_cast<unsigned char>(x * 7 + y * 3);
      });
}

// The same file with its frame header (baseline, progressive or arithmetic) declaring `w` x `h`.
std::string with_frame(const std::string& jpeg, unsigned w, unsigned h) {
  auto framed = testing::with_frame(jpeg, w, h);
  if (!framed) ADD_FAILURE() << "no frame header";
  return framed.value_or(jpeg);
}

TEST(HostileImages, AJpegOfHundredsOfScansIsRefused) {
  // Every scan is a pass over the whole image: 704 of them cost a hundred times a usual decode.
  auto many = decode_image_bytes(libjpeg_file({512, 512, false, Scans::EveryCoefficientBit}), ImageFormat::Unknown);
  ASSERT_FALSE(many);
  EXPECT_NE(many.error().find("too many scans"), std::string::npos) << many.error();
  auto usual = decode_image_bytes(libjpeg_file({512, 512, false, Scans::Progressive}), ImageFormat::Unknown);
  ASSERT_TRUE(usual) << usual.error();
  EXPECT_EQ(usual->width, 512u);
}

// A large progressive JPEG is refused from its frame header: its pixels would fit, the
// coefficients progressive decoding keeps for the whole image would not, and the refusal says so.
TEST(HostileImages, AProgressiveJpegOverTheMemoryLimitNamesProgressiveDecoding) {
  const std::string small = libjpeg_file({16, 16, true, Scans::Progressive});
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
    auto r = decode_image_bytes(with_frame(small, c.width, c.height), ImageFormat::Unknown);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.refusal);
  }
}

// A Huffman-coded frame far larger than its scan can code, in a file that otherwise ends well:
// refused from the frame header with one sentence by the decoder and every job, before an image is
// set up. The first is what the fuzz target met (a 5 x 3 baseline grey file whose frame says
// 20036 x 18757): refused only once the scan ran out, after sizing 358 MiB of pixels (seconds in
// the unoptimised builds); the fuzz seed kept of it is the last.
TEST(HostileImages, AJpegFrameLargerThanItsDataCanCodeIsRefusedBeforeDecoding) {
  testing::TempDir dir;
  auto refusal_of = [](const auto& result) -> std::string { return result ? "(no refusal)" : result.error(); };
  const std::string seed =
      read_file_for_test(fs::path(QUORVEL_SOURCE_DIR) / "fuzz/convert/corpus/image_header_fuzz/jpeg-huge-frame-short-scan");
  ASSERT_FALSE(seed.empty());
  const struct {
    const char* name;
    std::string bytes;
    unsigned width, height;
  } cases[] = {
      {"baseline grey", with_frame(encode_or_die(make_image(5, 3, PixelLayout::Grey), "jpeg"), 20036, 18757), 20036,
       18757},
      {"progressive colour", with_frame(libjpeg_file({16, 16, true, Scans::Progressive}), 8000, 6000), 8000, 6000},
      {"the fuzz seed", seed.substr(1), 20036, 18757},  // its first byte picks the target's guess
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusal = "the JPEG data is too short for an image of " + std::to_string(c.width) + " x " +
                                std::to_string(c.height) + " pixels";
    const fs::path path = dir.path() / (std::string(c.name) + ".jpg");
    testing::write_bytes(path, c.bytes);
    EXPECT_EQ(refusal_of(decode_image_bytes(c.bytes, ImageFormat::Unknown)), refusal);
    EXPECT_EQ(refusal_of(estimate_image_blocking(path)), refusal);
    EXPECT_EQ(refusal_of(image_png_blocking(path)), refusal);
    for (const char* format : {"png", "jpeg", "webp", "pdf"})
      EXPECT_EQ(refusal_of(convert_image_blocking(path, format)), refusal) << format;
    EXPECT_EQ(refusal_of(page_webp_blocking(encode_base64(c.bytes))), refusal);
    EXPECT_LT(testing::peak_mib_above_idle([&] { (void)decode_image_bytes(c.bytes, ImageFormat::Unknown); }),
              kRefusalMib);
  }
}

// Arithmetic coding has no least cost a block: a frame it predicts well takes a small fraction of a
// bit a block, and a scan whose data runs out goes on decoding zeros, which is how an encoder ends
// one. So its data bounds nothing, and what is bounded is the work its scans ask for: a frame of
// any data size decodes; scans past the work the largest image within the memory limit takes are
// refused from the file's layout, before any of them is decoded.
TEST(HostileImages, AnArithmeticCodedJpegIsBoundedByItsWorkNotItsData) {
  // 16 x 16 pixels of scan in a 4104 x 4104 frame: the rest decodes as the zeros an encoder omits.
  const std::string forged = with_frame(libjpeg_file({16, 16, false, Scans::Sequential, true}), 4104, 4104);
  ASSERT_LT(forged.size(), 400u);
  auto image = decode_image_bytes(forged, ImageFormat::Unknown);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 4104u);

  // 25 passes over a 1 MP frame fit; over a 64 MP one they are more than three passes over the
  // largest frame the memory limit takes, and more than any encoder's script asks.
  const JpegSpec spec{1024, 1024, false, Scans::DcThenBands, true, false, 24};
  auto small = decode_image_bytes(libjpeg_file(spec), ImageFormat::Unknown);
  EXPECT_TRUE(small) << small.error();
  const std::string large = with_frame(libjpeg_file(spec), 8192, 8192);
  auto refused = decode_image_bytes(large, ImageFormat::Unknown);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "the JPEG has too many scans for an image of 8192 x 8192 pixels: decoding them would take more work than "
            "the 512 MiB memory limit allows an image");
  EXPECT_LT(testing::peak_mib_above_idle([&] { (void)decode_image_bytes(large, ImageFormat::Unknown); }), kRefusalMib);
}

TEST(HostileImages, AJpegWithTheLeastDataItsFrameCanTakeStillDecodes) {
  // A flat frame with optimal Huffman tables spends a bit on each block's DC difference and one on
  // its end (sequential), or, with one DC scan and an end-of-band run, a bit a block and a few bytes
  // (progressive): within a kilobyte of the least the decoder takes. Arithmetic coding: a flat
  // frame of any size in a few hundred bytes, and an image with detail.
  const struct {
    const char* name;
    JpegSpec spec;
    std::uint64_t most_bytes;  // shows the file is as small as its kind can be
  } cases[] = {
      {"sequential, 2 bits a block", {4096, 4096, false, Scans::Sequential, false, true}, 66'000},
      {"progressive, 1 bit a block", {4096, 4096, false, Scans::DcThenAc, false, true}, 33'000},
      {"sequential colour", {2048, 2048, true, Scans::Sequential, false, true}, 25'000},
      {"arithmetic flat", {4096, 4096, false, Scans::Sequential, true, true}, 1'000},
      {"arithmetic flat, more blocks", {4104, 4104, false, Scans::Sequential, true, true}, 1'000},
      {"arithmetic with detail", {4104, 4104, false, Scans::Sequential, true, false}, ~0ull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = libjpeg_file(c.spec);
    EXPECT_LE(bytes.size(), c.most_bytes);
    auto image = decode_image_bytes(bytes, ImageFormat::Unknown);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, c.spec.width);
    EXPECT_EQ(image->height, c.spec.height);
    if (!c.spec.arithmetic) {
      // The Huffman floor of 2 bits a block (1 in a progressive file) holds with little to spare.
      const std::uint64_t luma = std::uint64_t(c.spec.width / 8) * (c.spec.height / 8);
      const std::uint64_t blocks = c.spec.colour ? luma + luma / 2 : luma;  // 4:2:0
      const std::uint64_t least = blocks * (c.spec.scans == Scans::Sequential ? 2 : 1) / 8;
      ASSERT_GE(bytes.size(), least);
      EXPECT_LE(bytes.size() - least, 1'000u) << "within a kilobyte of the edge";
    }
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

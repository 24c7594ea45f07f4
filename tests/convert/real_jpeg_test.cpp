// JPEGs as another encoder writes them (cjpeg of libjpeg-turbo): every file it writes and djpeg
// decodes without a warning is read, pixel for pixel as djpeg reads it, whatever little data its
// coding needs. Made at test time from a pattern, 12 MP each.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "convert/convert.hpp"
#include "convert/image.hpp"
#include "image_helpers.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

constexpr unsigned kWidth = 4000, kHeight = 3000;

enum class Pattern { White, Black, Gradient, GreyFlat };

// A PPM (or, for the grey pattern, PGM) file of the pattern, as cjpeg reads it.
fs::path pattern_file(const fs::path& folder, Pattern pattern) {
  const bool grey = pattern == Pattern::GreyFlat;
  const fs::path path = folder / (std::to_string(static_cast<int>(pattern)) + (grey ? ".pgm" : ".ppm"));
  if (fs::exists(path)) return path;
  std::ofstream out(path, std::ios::binary);
  out << (grey ? "P5\n" : "P6\n") << kWidth << ' ' << kHeight << "\n255\n";
  std::vector<unsigned char> row(kWidth * (grey ? 1 : 3));
  for (unsigned y = 0; y < kHeight; ++y) {
    for (unsigned x = 0; x < kWidth && (y == 0 || pattern == Pattern::Gradient); ++x) {
      switch (pattern) {
        case Pattern::White: row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 255; break;
        case Pattern::Black: row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 0; break;
        case Pattern::GreyFlat: row[x] = 200; break;
        case Pattern::Gradient:  // a smooth sky: light changes a level every few dozen pixels
          row[x * 3] = static_cast<unsigned char>(40 + x * 120 / kWidth);
          row[x * 3 + 1] = static_cast<unsigned char>(90 + y * 100 / kHeight);
          row[x * 3 + 2] = static_cast<unsigned char>(220 - (x + y) * 60 / (kWidth + kHeight));
          break;
      }
    }
    out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
  }
  return path;
}

// Whether `image` holds the samples of the PPM or PGM file djpeg wrote (maxval 255, one whitespace
// after the header).
bool same_samples(const DecodedImage& image, const fs::path& netpbm) {
  std::ifstream in(netpbm, std::ios::binary);
  for (int field = 0; field < 4; ++field) {
    std::string token;
    in >> token;
  }
  in.get();
  std::vector<char> row(image.row_bytes());
  for (std::uint32_t y = 0; y < image.height; ++y) {
    if (!in.read(row.data(), static_cast<std::streamsize>(row.size())) ||
        std::memcmp(row.data(), image.pixels.data() + y * row.size(), row.size()) != 0)
      return false;
  }
  return in.peek() == std::char_traits<char>::eof();
}

TEST(RealJpegs, EveryFileCjpegWritesAndDjpegReadsCleanlyIsRead) {
  testing::TempDir dir;
  const struct {
    const char* name;
    Pattern pattern;
    std::vector<std::string> options;
  } cases[] = {
      // Arithmetic coding spends a small fraction of a bit on a block it predicts well: these
      // files are a few hundred bytes.
      {"arithmetic, flat white", Pattern::White, {"-arithmetic"}},
      {"arithmetic, flat black, 4:4:4, quality 100", Pattern::Black, {"-arithmetic", "-sample", "1x1", "-quality", "100"}},
      {"arithmetic, flat white, a restart marker every row", Pattern::White, {"-arithmetic", "-restart", "1"}},
      {"arithmetic, flat grey", Pattern::GreyFlat, {"-arithmetic"}},
      {"arithmetic, smooth gradient, quality 5", Pattern::Gradient, {"-arithmetic", "-quality", "5"}},
      {"arithmetic, progressive, flat black", Pattern::Black, {"-arithmetic", "-progressive"}},
      // Huffman codes take 2 bits a block at least, which optimal tables spend on a flat frame:
      // the least data a Huffman-coded frame can have.
      {"optimal Huffman tables, flat white", Pattern::White, {"-optimize"}},
      {"optimal Huffman tables, flat black, 4:4:4", Pattern::Black, {"-optimize", "-sample", "1x1"}},
      {"progressive, flat white", Pattern::White, {"-progressive"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path source = pattern_file(dir.path(), c.pattern);
    const fs::path jpeg = dir.path() / "file.jpg";
    const fs::path reference = dir.path() / "reference.pnm";
    std::vector<std::string> encode = {"cjpeg"};
    encode.insert(encode.end(), c.options.begin(), c.options.end());
    encode.insert(encode.end(), {"-outfile", jpeg.string(), source.string()});
    ASSERT_EQ(testing::run_command(encode), 0) << "cjpeg (Debian package libjpeg-turbo-progs) is needed";
    // djpeg ends with status 2 after any warning.
    ASSERT_EQ(testing::run_command({"djpeg", "-outfile", reference.string(), jpeg.string()}), 0);

    auto image = decode_image_file(jpeg);
    if (!image) {
      ADD_FAILURE() << image.error() << " (" << fs::file_size(jpeg) << " bytes)";
      continue;
    }
    EXPECT_EQ(image->width, kWidth);
    EXPECT_EQ(image->height, kHeight);
    EXPECT_TRUE(same_samples(*image, reference)) << "the pixels djpeg gives";
  }
}

}  // namespace
}  // namespace quorvel

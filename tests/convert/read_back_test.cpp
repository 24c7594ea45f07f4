// Every file this program writes, and every file cwebp writes within the memory limit, reads back,
// however little data its coding needs: a flat picture takes a lossless WebP of a few dozen bytes
// for tens of megapixels, which libwebp decodes in a fraction of a second a megapixel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "convert/convert.hpp"
#include "convert/image.hpp"
#include "image_helpers.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

DecodedImage flat(std::uint32_t width, std::uint32_t height, std::initializer_list<std::uint8_t> rgb) {
  DecodedImage image = testing::make_image(width, height, PixelLayout::Rgb);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = rgb.begin()[i % 3];
  return image;
}

// The middle pixel's samples.
std::vector<int> middle(const DecodedImage& image) {
  const std::size_t channels = layout_channels(image.layout);
  const std::uint8_t* p = image.pixels.data() + (std::size_t(image.height / 2) * image.width + image.width / 2) * channels;
  return {p[0], p[1], p[2]};
}

TEST(ReadBack, TheFlatWebpThisProgramWritesReadsBack) {
  testing::TempDir dir;
  const fs::path source = dir.path() / "flat.png";
  testing::write_bytes(source, encode_image(flat(4500, 4400, {30, 60, 90}), "png").value());
  const auto copy = convert_image_blocking(source, "webp");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_LT(fs::file_size(*copy), 100u) << "a flat picture's lossless WebP is a few dozen bytes";
  const auto back = convert_image_blocking(*copy, "png");
  ASSERT_TRUE(back) << back.error();
  const auto image = decode_image_file(*back);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->width, 4500u);
  EXPECT_EQ(middle(*image), (std::vector<int>{30, 60, 90}));
}

TEST(ReadBack, CwebpsFilesOfAFlatPictureReadBack) {
  testing::TempDir dir;
  const fs::path ppm = dir.path() / "flat.ppm";
  testing::write_flat_ppm(ppm, 6000, 4000, char(200), char(120), char(40));
  const struct {
    std::vector<std::string> mode;
    int tolerance;
  } cases[] = {
      {{"-lossless", "-z", "0"}, 0}, {{"-lossless", "-z", "1"}, 0}, {{"-lossless", "-z", "6"}, 0}, {{"-q", "75"}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode[0] + " " + c.mode.back());
    const fs::path webp = dir.path() / "flat.webp";
    std::vector<std::string> args{"cwebp", "-quiet"};
    args.insert(args.end(), c.mode.begin(), c.mode.end());
    args.insert(args.end(), {ppm.string(), "-o", webp.string()});
    ASSERT_EQ(testing::run_command(args), 0);
    const auto image = decode_image_file(webp);
    ASSERT_TRUE(image) << image.error() << " (" << fs::file_size(webp) << " bytes)";
    ASSERT_EQ(image->width, 6000u);
    const std::vector<int> rgb = middle(*image);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], (std::vector<int>{200, 120, 40})[i], c.tolerance);
  }
}

}  // namespace
}  // namespace quorvel

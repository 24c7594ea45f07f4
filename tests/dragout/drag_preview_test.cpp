// The picture under the pointer of a drag out: a thumbnail of an image, else the page icon, made
// within a modest budget whatever the file holds.
#include <gtest/gtest.h>

#include <string>

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include "convert/image.hpp"
#include "convert/preview.hpp"
#include "image_helpers.hpp"
#include "jpeg_writer.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

DecodedImage decode_png(const std::string& png) { return decode_image_bytes(png, ImageFormat::Png).value(); }

DecodedImage flat(std::uint32_t width, std::uint32_t height, PixelLayout layout, int depth,
                  std::initializer_list<std::uint8_t> samples) {
  DecodedImage image = testing::make_image(width, height, layout, depth);
  const std::size_t n = samples.size() * static_cast<std::size_t>(depth / 8);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    // 16-bit samples: the given byte high, noise low, which the preview drops.
    const std::size_t at = i % n;
    image.pixels[i] = depth == 16 && at % 2 == 1 ? static_cast<std::uint8_t>(i * 37) : samples.begin()[at / (depth / 8)];
  }
  return image;
}

TEST(DragPreview, AThumbnailOrThePageIcon) {
  testing::TempDir dir;
  testing::write_bytes(dir.path() / "wide.PNG", encode_image(flat(300, 100, PixelLayout::Rgb, 8, {200, 200, 200}), "png").value());
  auto thumb = decode_png(preview_png_blocking((dir.path() / "wide.PNG").string()));
  EXPECT_EQ(thumb.width, 96u);
  EXPECT_EQ(thumb.height, 32u);
  EXPECT_EQ(thumb.layout, PixelLayout::Rgba);
  EXPECT_EQ(thumb.pixels[0], 200);
  EXPECT_EQ(thumb.pixels[3], 255);

  testing::write_bytes(dir.path() / "tiny.webp", encode_image(flat(2, 1, PixelLayout::Rgb, 8, {10, 10, 10}), "webp").value());
  auto grown = decode_png(preview_png_blocking((dir.path() / "tiny.webp").string()));
  EXPECT_EQ(grown.width, 96u);
  EXPECT_EQ(grown.height, 48u);

  auto icon = decode_png(page_icon_png());
  EXPECT_EQ(icon.width, 56u);
  EXPECT_EQ(icon.height, 68u);
  auto px = [&](std::uint32_t x, std::uint32_t y) {
    const auto* p = &icon.pixels[(std::size_t(y) * 56 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(px(0, 30), (std::vector<int>{150, 156, 166, 255}));  // border
  EXPECT_EQ(px(20, 30), (std::vector<int>{236, 238, 242, 255}));  // fill
  EXPECT_EQ(px(41, 5), (std::vector<int>{196, 200, 208, 255}));   // fold
  EXPECT_EQ(px(50, 5), (std::vector<int>{0, 0, 0, 0}));           // cut-off corner

  testing::write_bytes(dir.path() / "broken.webp", "RIFF....WEBPnope");
  EXPECT_EQ(preview_png_blocking((dir.path() / "broken.webp").string()), page_icon_png());
  EXPECT_EQ(preview_png_blocking((dir.path() / "notes.txt").string()), page_icon_png());
}

// Every layout a decoder gives is shown in its colours: grey spread over red, green and blue, the
// high byte of 16-bit samples, opaque where there is no alpha.
TEST(DragPreview, EveryLayoutShowsItsColours) {
  testing::TempDir dir;
  const struct {
    const char* name;
    DecodedImage image;
    std::vector<int> rgba;
  } cases[] = {
      {"grey", flat(40, 40, PixelLayout::Grey, 8, {70}), {70, 70, 70, 255}},
      {"grey and alpha, 16-bit", flat(40, 40, PixelLayout::GreyAlpha, 16, {70, 128}), {70, 70, 70, 128}},
      {"RGB, 16-bit", flat(40, 40, PixelLayout::Rgb, 16, {10, 20, 30}), {10, 20, 30, 255}},
      {"RGBA", flat(40, 40, PixelLayout::Rgba, 8, {10, 20, 30, 40}), {10, 20, 30, 40}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / "image.png";
    testing::write_bytes(path, encode_image(c.image, "png").value());
    const DecodedImage thumb = decode_png(preview_png_blocking(path.string()));
    ASSERT_EQ(thumb.layout, PixelLayout::Rgba);
    const std::uint8_t* centre = thumb.pixels.data() + (std::size_t(thumb.height / 2) * thumb.width + thumb.width / 2) * 4;
    EXPECT_EQ((std::vector<int>{centre[0], centre[1], centre[2], centre[3]}), c.rgba);
  }
}

std::string flat_jpeg(unsigned width, unsigned height, bool arithmetic) {
  return testing::libjpeg_compress(
      width, height, 3, JCS_RGB, [arithmetic](jpeg_compress_struct& cinfo) { cinfo.arith_code = arithmetic; },
      [](unsigned, std::vector<unsigned char>& row) {
        for (std::size_t x = 0; x < row.size(); x += 3) row[x] = 200, row[x + 1] = 100, row[x + 2] = 50;
      });
}

// What the preview holds stays within its budget whatever the file: the forgery that declares
// 16000 x 16000 pixels in 143 bytes, a camera's 24 MP photo (seen at half its size, as libjpeg
// decodes it) and a PNG too large to preview (the page icon, from its header). Each once took the
// main thread hundreds of MiB: the image, an 8-bit copy and an RGBA one.
TEST(DragPreview, LargeImagesArePreviewedWithinABudget) {
  testing::TempDir dir;
  const std::string small = testing::libjpeg_compress(
      16, 16, 1, JCS_GRAYSCALE, [](jpeg_compress_struct& cinfo) { cinfo.arith_code = TRUE; },
      [](unsigned y, std::vector<unsigned char>& row) {
        for (unsigned x = 0; x < row.size(); ++x) row[x] = static_cast<unsigned char>(x * 7 + y * 3);
      });
  const struct {
    const char* name;
    std::string bytes;
    std::vector<int> rgba;  // of the thumbnail's centre; empty: the page icon
  } cases[] = {
      {"forgery.jpg", testing::with_frame(small, 16000, 16000).value(), {}},
      {"photo.jpg", flat_jpeg(6000, 4000, false), {200, 100, 50, 255}},
      {"large.png", encode_image(flat(6000, 4000, PixelLayout::Rgb, 8, {200, 100, 50}), "png").value(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.path() / c.name;
    testing::write_bytes(path, c.bytes);
    const std::string preview = preview_png_blocking(path.string());
    if (c.rgba.empty()) {
      EXPECT_TRUE(preview == page_icon_png()) << "a thumbnail instead of the page icon";
    } else {
      const DecodedImage thumb = decode_png(preview);
      EXPECT_EQ(thumb.width, 96u);
      EXPECT_EQ(thumb.height, 64u);
      const std::uint8_t* centre = thumb.pixels.data() + (std::size_t(32) * 96 + 48) * 4;
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(centre[i], c.rgba[i], 2) << i;
    }
    EXPECT_LT(testing::peak_mib_above_idle([&] { (void)preview_png_blocking(path.string()); }), 72);
  }
}

}  // namespace
}  // namespace quorvel

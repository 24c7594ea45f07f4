// What the image jobs admit, worked out from a header alone: every job's whole peak (decoding,
// every encoder's working memory, the Base64 text of image_png, the estimate's encodings at once)
// stays within the 512 MiB limit, and what a common camera or phone writes is still read.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "convert/image.hpp"
#include "convert/job_memory.hpp"
#include "image_helpers.hpp"

namespace quorvel {
namespace {

// What a baseline JPEG's or a PNG's decoder reports: its pixels and a few rows of working memory.
ImageHeader header(std::uint32_t width, std::uint32_t height, PixelLayout layout, int depth = 8) {
  ImageHeader h{width, height, layout, static_cast<std::uint8_t>(depth), 0};
  h.decode_bytes = h.pixel_bytes() + 64ull * width;
  return h;
}

constexpr bool kAdmitted = true;
constexpr bool kRefused = false;

TEST(ImageJobMemory, WhatEachJobAdmits) {
  const struct {
    const char* name;
    ImageHeader header;
    bool estimate, png_text, convert_png, convert_jpeg, convert_webp, convert_pdf;
  } cases[] = {
      // A phone's 12 MP photo goes through every job.
      {"4000 x 3000 RGB", header(4000, 3000, PixelLayout::Rgb), kAdmitted, kAdmitted, kAdmitted, kAdmitted, kAdmitted,
       kAdmitted},
      // libwebp's lossless encoder holds about 24 bytes a pixel of colour: a camera's 20 MP (both
      // of its common shapes) fits the estimate and a WebP copy, 24 MP no longer does, though it
      // fits everything else.
      {"5472 x 3648 RGB", header(5472, 3648, PixelLayout::Rgb), kAdmitted, kAdmitted, kAdmitted, kAdmitted, kAdmitted,
       kAdmitted},
      {"5184 x 3888 RGB", header(5184, 3888, PixelLayout::Rgb), kAdmitted, kAdmitted, kAdmitted, kAdmitted, kAdmitted,
       kAdmitted},
      {"6000 x 4000 RGB", header(6000, 4000, PixelLayout::Rgb), kRefused, kAdmitted, kAdmitted, kAdmitted, kRefused,
       kAdmitted},
      {"8000 x 6000 RGB", header(8000, 6000, PixelLayout::Rgb), kRefused, kAdmitted, kAdmitted, kAdmitted, kRefused,
       kAdmitted},
      // 256 MB of grey pixels: their PNG's Base64 text takes a third more beside them.
      {"16000 x 16000 grey", header(16000, 16000, PixelLayout::Grey), kRefused, kRefused, kAdmitted, kAdmitted,
       kRefused, kAdmitted},
      // Eight bytes a pixel: the estimate then runs its encodings one after the other.
      {"4000 x 4000 RGBA, 16-bit", header(4000, 4000, PixelLayout::Rgba, 16), kAdmitted, kAdmitted, kAdmitted,
       kAdmitted, kAdmitted, kAdmitted},
      {"6000 x 6000 RGBA, 16-bit", header(6000, 6000, PixelLayout::Rgba, 16), kRefused, kRefused, kAdmitted, kAdmitted,
       kRefused, kAdmitted},
      // 488 MiB of pixels still convert in the worker, which holds little else; nothing more does.
      {"8000 x 8000 RGBA, 16-bit", header(8000, 8000, PixelLayout::Rgba, 16), kRefused, kRefused, kAdmitted, kAdmitted,
       kRefused, kAdmitted},
      {"8200 x 8200 RGBA, 16-bit", header(8200, 8200, PixelLayout::Rgba, 16), kRefused, kRefused, kRefused, kRefused,
       kRefused, kRefused},
      // A decoder near the limit on its own (a progressive JPEG's coefficients) leaves no room.
      {"2000 x 2000 grey decoded in 500 MiB", ImageHeader{2000, 2000, PixelLayout::Grey, 8, 500ull << 20}, kRefused,
       kRefused, kRefused, kRefused, kRefused, kRefused},
      // One row as wide as the whole limit.
      {"100,000,000 x 1 RGBA, 16-bit", header(100'000'000, 1, PixelLayout::Rgba, 16), kRefused, kRefused, kRefused,
       kRefused, kRefused, kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string refusal = "the image is too large: " + std::to_string(c.header.width) + " x " +
                                std::to_string(c.header.height) + " pixels need more than the 512 MiB memory limit";
    const std::pair<ImageJob, bool> expected[] = {
        {ImageJob::Estimate, c.estimate},         {ImageJob::PngText, c.png_text},
        {ImageJob::ConvertPng, c.convert_png},    {ImageJob::ConvertJpeg, c.convert_jpeg},
        {ImageJob::ConvertWebp, c.convert_webp}, {ImageJob::ConvertPdf, c.convert_pdf},
    };
    for (auto [job, admitted] : expected) {
      SCOPED_TRACE(static_cast<int>(job));
      const Status fits = job_fits_memory(c.header, job);
      EXPECT_EQ(job_memory(c.header, job).peak <= kImageMemoryLimit, admitted);
      if (admitted)
        EXPECT_TRUE(fits) << fits.error();
      else
        EXPECT_EQ(fits ? std::string("(admitted)") : fits.error(), refusal);
    }
  }
}

TEST(ImageJobMemory, TheEstimateRunsItsWebpEncodingBesideTheOthersOnlyWhereBothFit) {
  EXPECT_TRUE(job_memory(header(4000, 3000, PixelLayout::Rgb), ImageJob::Estimate).webp_beside);
  EXPECT_TRUE(job_memory(header(4000, 4000, PixelLayout::Rgb), ImageJob::Estimate).webp_beside);
  // Its pixels and the WebP encoding would pass the limit together; in turn they fit, since the
  // pixels go before the WebP encoding starts.
  const ImageHeader deep = header(4000, 4000, PixelLayout::Rgba, 16);
  EXPECT_FALSE(job_memory(deep, ImageJob::Estimate).webp_beside);
  EXPECT_LE(job_memory(deep, ImageJob::Estimate).peak, kImageMemoryLimit);
}

// The page's WebP export holds libwebp's lossy encoder (about 30 bytes a pixel, 40 with an alpha
// plane) and the Base64 text it was sent with the bytes decoded from it, all of it counted.
TEST(ImageJobMemory, ThePagesWebpExportCountsTheLossyEncoderAndTheTextItWasSent) {
  const struct {
    const char* name;
    ImageHeader header;
    std::uint64_t input;  // the Base64 text and its bytes
    bool admitted;
  } cases[] = {
      {"2000 x 2000 RGBA, a canvas PNG of 4 MB", header(2000, 2000, PixelLayout::Rgba), 4'000'000 * 7 / 3, kAdmitted},
      {"3000 x 3000 RGBA", header(3000, 3000, PixelLayout::Rgba), 1'000'000, kAdmitted},
      // A phone's 12 MP photo, which every file job takes.
      {"4000 x 3000 RGBA", header(4000, 3000, PixelLayout::Rgba), 1'000'000, kRefused},
      {"3500 x 3500 RGBA", header(3500, 3500, PixelLayout::Rgba), 1'000'000, kRefused},
      // Without alpha there is no alpha plane to encode.
      {"3500 x 3500 RGB", header(3500, 3500, PixelLayout::Rgb), 1'000'000, kAdmitted},
      // What fits on its own no longer does beside 150 MB of text and bytes.
      {"3000 x 3000 RGBA beside 150 MB of input", header(3000, 3000, PixelLayout::Rgba), 150'000'000, kRefused},
      {"a tiny image in text past the limit", header(16, 16, PixelLayout::Rgba), kImageMemoryLimit, kRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Status fits = job_fits_memory(c.header, ImageJob::PageWebp, c.input);
    if (c.admitted)
      EXPECT_TRUE(fits) << fits.error();
    else
      EXPECT_EQ(fits ? std::string("(admitted)") : fits.error(), too_large_sentence(c.header.width, c.header.height));
  }
}

// The room set aside for the page's WebP holds what the costliest image encodes to: colour
// samples at either end at random, the worst for lossy coding, and an alpha plane of noise, which
// no lossless coding shrinks. The reply then never moves as it grows.
TEST(ImageJobMemory, ThePagesWebpFitsTheRoomSetAsideForIt) {
  DecodedImage costly = testing::make_image(1000, 750, PixelLayout::Rgba);
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < costly.pixels.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    costly.pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? seed >> 24 : (seed >> 31) * 255);
  }
  std::uint64_t written = 0;
  ASSERT_TRUE(encode_webp_lossy(std::move(costly), 90, [&](const std::uint8_t*, std::size_t n) { written += n; }));
  const std::uint64_t room = job_memory(header(1000, 750, PixelLayout::Rgba), ImageJob::PageWebp).output_room;
  EXPECT_LE(written, room);
  EXPECT_GT(written, room / 2) << "a room that close to the real need";
}

// image_png sets aside the longest PNG's text before encoding, so it never moves while it grows:
// noise, which deflate cannot shrink, comes within a hair of the bound and never past it.
TEST(ImageJobMemory, ThePngBoundHoldsForNoiseOfEveryLayout) {
  const struct {
    std::uint32_t width, height;
    PixelLayout layout;
    int depth;
  } cases[] = {
      {1, 1, PixelLayout::Grey, 8},        {3, 5, PixelLayout::Rgba, 16},     {200, 100, PixelLayout::GreyAlpha, 8},
      {5000, 2, PixelLayout::Rgb, 8},      {1, 3000, PixelLayout::Grey, 16},  {700, 500, PixelLayout::Rgba, 8},
      {1200, 900, PixelLayout::Rgb, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    DecodedImage noise = testing::make_image(c.width, c.height, c.layout, c.depth);
    std::uint32_t seed = 99;
    for (auto& b : noise.pixels) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    const std::uint64_t encoded = testing::encode_or_die(noise, "png").size();
    const std::uint64_t bound = png_encoded_bound(c.width, c.height, c.layout, c.depth);
    EXPECT_LE(encoded, bound);
    if (noise.pixels.size() > 1'000'000) {
      EXPECT_GT(encoded, bound - bound / 500) << "a bound that close to the real one";
    }
  }
}

}  // namespace
}  // namespace quorvel

// Every image job refuses from the header what would take it past the memory limit, and what takes
// a few bytes to declare more work than its data can be worth, before anything is decoded: the
// refusal costs no memory. What is just within its limit is decoded.
#include <gtest/gtest.h>

#include <string>

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include "convert/base64.hpp"
#include "convert/convert.hpp"
#include "convert/image.hpp"
#include "convert/job_memory.hpp"
#include "forged_images.hpp"
#include "image_helpers.hpp"
#include "jpeg_writer.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

// Far below what decoding any of these images would touch.
constexpr long kRefusalMib = 48;

struct Job {
  const char* name;
  ImageJob job;
  const char* format;  // convert_image's, or nullptr
  const char* encoder;  // whose side limit the job checks first
};

constexpr Job kJobs[] = {
    {"estimate_image", ImageJob::Estimate, nullptr, "webp"},
    {"image_png", ImageJob::PngText, nullptr, "png"},
    {"convert_image png", ImageJob::ConvertPng, "png", "png"},
    {"convert_image jpeg", ImageJob::ConvertJpeg, "jpeg", "jpeg"},
    {"convert_image webp", ImageJob::ConvertWebp, "webp", "webp"},
    {"convert_image pdf", ImageJob::ConvertPdf, "pdf", "pdf"},
    {"encode_webp", ImageJob::PageWebp, nullptr, "webp"},
};

// The job's answer: "ok" or its refusal. The page's WebP export is sent the file as Base64 text.
std::string run(const Job& job, const fs::path& path) {
  auto said = [](const auto& result) -> std::string { return result ? "ok" : result.error(); };
  if (job.job == ImageJob::Estimate) return said(estimate_image_blocking(path));
  if (job.job == ImageJob::PngText) return said(image_png_blocking(path));
  if (job.job == ImageJob::PageWebp) return said(page_webp_blocking(encode_base64(read_file_for_test(path))));
  return said(convert_image_blocking(path, job.format));
}

// What the job holds of its input beside the decoder: for the page's WebP export, the text and
// the bytes decoded from it.
std::uint64_t input_bytes(const Job& job, const fs::path& path) {
  if (job.job != ImageJob::PageWebp) return 0;
  const std::uint64_t bytes = fs::file_size(path);
  return (bytes + 2) / 3 * 4 + bytes;
}

std::string jpeg_of_16_by_16(bool arithmetic) {
  return testing::libjpeg_compress(
      16, 16, 1, JCS_GRAYSCALE,
      [arithmetic](jpeg_compress_struct& cinfo) { cinfo.arith_code = arithmetic ? TRUE : FALSE; },
      [](unsigned y, std::vector<unsigned char>& row) {
        for (unsigned x = 0; x < row.size(); ++x) row[x] = static_cast<unsigned char>(x * 7 + y * 3);
      });
}

// A grey 16 x 16 file whose frame says 16000 x 16000, one byte a pixel, which the decoder alone
// could hold: arithmetic coded in 143 bytes it once took every job tens of seconds, and the
// estimate 5 GB. Whatever the coding, every job refuses it from the header.
TEST(ImageJobLimits, ASmallFileDeclaringAHugeFrameIsRefusedFromItsHeaderByEveryJob) {
  testing::TempDir dir;
  const struct {
    const char* name;
    std::string bytes;
  } forgeries[] = {
      {"arithmetic", testing::with_frame(jpeg_of_16_by_16(true), 16000, 16000).value()},
      {"huffman", testing::with_frame(jpeg_of_16_by_16(false), 16000, 16000).value()},
  };
  EXPECT_EQ(forgeries[0].bytes.size(), 143u);
  for (const auto& forgery : forgeries) {
    const fs::path path = dir.path() / (std::string(forgery.name) + ".jpg");
    testing::write_bytes(path, forgery.bytes);
    for (const Job& job : kJobs) {
      SCOPED_TRACE(std::string(forgery.name) + ", " + job.name);
      EXPECT_EQ(run(job, path), "the JPEG data is too short for an image of 16000 x 16000 pixels");
      EXPECT_LT(testing::peak_mib_above_idle([&] { (void)run(job, path); }), kRefusalMib);
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "no copy written";
}

// For every job and a few layouts, forged files a pixel either side of the largest square image the
// job admits: the larger is refused from its header with the sentence that names its size; the
// smaller passes the header and is decoded, until its damaged data stops the decoder at once
// (with the codec's own sentence).
TEST(ImageJobLimits, EveryJobAdmitsUpToItsLimitAndRefusesPastItFromTheHeader) {
  testing::TempDir dir;
  const struct {
    const char* name;
    std::function<void(const fs::path&, std::uint32_t side)> forge;
    const char* damaged;  // what the decoder says of the data once it has begun
  } sources[] = {
      {"grey JPEG", [](const fs::path& p, std::uint32_t side) { testing::forged_jpeg(p, side, side, false); },
       "Corrupt JPEG data: premature end of data segment"},
      {"colour JPEG", [](const fs::path& p, std::uint32_t side) { testing::forged_jpeg(p, side, side, true); },
       "Corrupt JPEG data: premature end of data segment"},
      {"16-bit RGBA PNG", [](const fs::path& p, std::uint32_t side) { testing::forged_png(p, side, side, 6, 16); },
       "IDAT: unknown compression method"},
  };
  for (const auto& source : sources) {
    for (const Job& job : kJobs) {
      SCOPED_TRACE(std::string(source.name) + ", " + job.name);
      const fs::path path = dir.path() / "forged.img";
      const std::uint32_t side = testing::largest_side([&](std::uint32_t s) {
        source.forge(path, s);
        const auto header = testing::read_header(path);
        return header && encoder_accepts_size(job.encoder, s, s) &&
               job_fits_memory(*header, job.job, input_bytes(job, path));
      });
      ASSERT_GT(side, 1000u);

      source.forge(path, side + 1);
      EXPECT_EQ(run(job, path), too_large_sentence(side + 1, side + 1));
      EXPECT_LT(testing::peak_mib_above_idle([&] { (void)run(job, path); }), kRefusalMib);

      source.forge(path, side);
      EXPECT_EQ(run(job, path), source.damaged);
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no copy written";
}

}  // namespace
}  // namespace quorvel

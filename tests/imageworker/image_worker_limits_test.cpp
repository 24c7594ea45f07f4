// The limits the system enforces on the real image worker: what a codec does past them that no
// count foresaw ends as a refusal that names the limit, in the worker, while this process (the
// program's part) holds nothing of it; what the count admits (a 20 MP camera photo) goes through.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "codec_bombs.hpp"
#include "convert/base64.hpp"
#include "convert/convert.hpp"
#include "convert/image_jobs.hpp"
#include "convert/preview.hpp"
#include "image_helpers.hpp"
#include "jpeg_writer.hpp"
#include "platform/linux/image_worker_process.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kWorker = QUORVEL_BINARY_DIR "/src/main/quorvel-image-worker";

long resident_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6)) / 1024;
  return -1;
}

template <class T>
std::string said(const Result<T>& r) {
  return r ? std::string("(done)") : r.error();
}

std::size_t files_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Flat images the count admits to each job within 512 MiB (the page's WebP export takes less);
// with the worker's limit set to 64 MiB its decoder or encoder cannot hold what it needs.
TEST(ImageWorkerLimits, ACodecPastTheWorkersMemoryLimitEndsAsItsRefusalNamingIt) {
  testing::TempDir dir;
  auto flat_png = [](std::uint32_t width, std::uint32_t height) {
    DecodedImage flat = testing::make_image(width, height, PixelLayout::Rgb);
    flat.pixels.assign(flat.pixels.size(), 128);
    return encode_image(flat, "png").value();
  };
  const fs::path image = dir.path() / "flat.png";
  testing::write_bytes(image, flat_png(5000, 4000));
  const std::string canvas = flat_png(3000, 3000);
  auto worker = linux_impl::make_process_image_worker(kWorker);
  ImageWorkerLimits lowered = image_command_limits();
  lowered.memory_bytes = 64ull << 20;
  const std::string refusal = "the image is too large: 5000 x 4000 pixels need more than the 64 MiB memory limit";
  const long before = resident_mib();
  EXPECT_EQ(said(estimate_image(*worker, image, lowered)), refusal);
  EXPECT_EQ(said(image_png(*worker, image, "\"", "\"", lowered)), refusal);
  for (const char* format : {"png", "webp"}) EXPECT_EQ(said(convert_image(*worker, image, format, lowered)), refusal) << format;
  EXPECT_EQ(said(page_webp(*worker, encode_base64(canvas), lowered)),
            "the image is too large: 3000 x 3000 pixels need more than the 64 MiB memory limit");
  EXPECT_EQ(files_in(dir.path()), 1u) << "no copy is written";
  EXPECT_LT(resident_mib() - before, 16) << "this process held what the worker decoded";
  // With the commands' own limit the same jobs go through.
  EXPECT_EQ(said(convert_image(*worker, image, "webp")), "(done)");
  EXPECT_EQ(said(page_webp(*worker, encode_base64(canvas))), "(done)");
}

// A lossless WebP that names 65,536 Huffman code groups (about 20 bits of data each): libwebp sets
// aside tables for all of them, far past what its header declares. Refused, naming the limit, at
// once (the tables are asked for before any pixel), and the drag preview shows the page icon.
TEST(ImageWorkerLimits, AWebpNamingTensOfThousandsOfCodeGroupsIsRefusedNamingTheLimit) {
  testing::TempDir dir;
  auto worker = linux_impl::make_process_image_worker(kWorker);
  const struct {
    const char* name;
    std::uint32_t width, height;
  } files[] = {{"wide.webp", 16383, 4096}, {"square.webp", 3000, 3000}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    const fs::path path = dir.path() / f.name;
    testing::write_bytes(path, testing::webp_with_huffman_groups(f.width, f.height, 65536));
    EXPECT_LT(fs::file_size(path), 320'000u);
    const std::string refusal = too_large_sentence(f.width, f.height);
    EXPECT_EQ(said(convert_image(*worker, path, "png")), refusal);
    EXPECT_EQ(said(image_png(*worker, path, "\"", "\"")), refusal);
    EXPECT_EQ(drag_preview(*worker, path.string(), [] { return true; }), page_icon_png());
  }
  // The same groups over few pixels are few tables: read.
  const fs::path few = dir.path() / "few.webp";
  testing::write_bytes(few, testing::webp_with_huffman_groups(400, 300, 7500));
  EXPECT_EQ(said(convert_image(*worker, few, "png")), "(done)");
}

// Noise takes libwebp's lossless encoder seconds a few megapixels: with a processor time limit of
// one second the estimate ends there, and says so.
TEST(ImageWorkerLimits, AJobPastTheWorkersProcessorTimeEndsAsItsRefusalNamingIt) {
  testing::TempDir dir;
  const fs::path image = dir.path() / "noise.png";
  DecodedImage noise = testing::make_image(4000, 4000, PixelLayout::Rgb);
  std::uint32_t seed = 5;
  for (auto& b : noise.pixels) b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  testing::write_bytes(image, encode_image(noise, "png").value());
  ImageWorkerLimits lowered = image_command_limits();
  lowered.cpu = 1s;
  EXPECT_EQ(said(estimate_image(*linux_impl::make_process_image_worker(kWorker), image, lowered)),
            "the image takes too long: 4000 x 4000 pixels need more than the 1 s processor time limit");
}

// A common camera's 20 MP (5184 x 3888) photo: smooth light with sensor noise in its low bits, as
// a JPEG. Every job reads it within the worker's limits, the WebP ones included.
TEST(ImageWorkerLimits, ATwentyMegapixelCameraPhotoGoesThroughEveryJob) {
  testing::TempDir dir;
  const fs::path photo = dir.path() / "IMG_0001.JPG";
  testing::write_bytes(photo, testing::camera_photo_jpeg());
  auto worker = linux_impl::make_process_image_worker(kWorker);
  const auto estimate = estimate_image(*worker, photo);
  ASSERT_TRUE(estimate) << estimate.error();
  EXPECT_GT(estimate->webp, 0u);
  EXPECT_EQ(said(image_png(*worker, photo, "\"", "\"")), "(done)");
  for (const char* format : {"png", "jpeg", "webp", "pdf"}) EXPECT_EQ(said(convert_image(*worker, photo, format)), "(done)") << format;
  const auto copy = decode_image_file(dir.path() / "IMG_0001-qv.webp");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->width, 5184u);
  const DecodedImage thumb = decode_image_bytes(drag_preview(*worker, photo.string(), [] { return true; }), ImageFormat::Png).value();
  EXPECT_EQ(thumb.width, 96u);
}

}  // namespace
}  // namespace quorvel

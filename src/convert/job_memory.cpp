#include "convert/job_memory.hpp"

#include <algorithm>
#include <initializer_list>

#include "convert/saturating.hpp"

namespace quorvel {

namespace {

// Measured with the process's peak resident size (bench/convert/image_job_memory.cpp), each figure
// above the largest seen over flat, smooth, photo-like and noisy images of every layout:
//
// The process that runs a job and the codecs' fixed state: quorvel-invoke takes 20 MB before any
// image; libwebp's tables about 2 MB, libjpeg's and zlib's state and the file window below 1 MB.
constexpr std::uint64_t kFixedBytes = 32ull << 20;
// libwebp's lossless encoder at the fastest preset, for each pixel: the 32-bit picture it is given,
// its own copy of it, a hash chain of 32-bit words, up to a backward reference of 8 bytes a pixel
// and the encoded stream, held whole until it is written (24.5 bytes at most for noise with
// alpha), and its tables beside them.
constexpr std::uint64_t kWebpBytesPerPixel = 25;
constexpr std::uint64_t kWebpPictureBytesPerPixel = 4;
constexpr std::uint64_t kWebpTableBytes = 2ull << 20;
// libpng keeps the row being filtered, the one before it and one trial row per filter.
constexpr std::uint64_t kPngRowsKept = 6;
// libjpeg keeps strips of eight rows of every component, and a row converted from another layout.
constexpr std::uint64_t kJpegBytesPerSample = 17;

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return saturating_add(a, b); }
std::uint64_t mul(std::uint64_t a, std::uint64_t b) { return saturating_mul(a, b); }
std::uint64_t largest(std::initializer_list<std::uint64_t> figures) { return std::max(figures); }

}  // namespace

ImageJob convert_job(std::string_view format) {
  if (format == "jpeg") return ImageJob::ConvertJpeg;
  if (format == "webp") return ImageJob::ConvertWebp;
  if (format == "pdf") return ImageJob::ConvertPdf;
  return ImageJob::ConvertPng;
}

JobMemory job_memory(const ImageHeader& h, ImageJob job) {
  JobMemory m;
  // Past this no job fits, and every product below stays far from overflowing.
  if (h.pixels() > kImageMemoryLimit || h.decode_bytes > kImageMemoryLimit) {
    m.peak = ~0ull;
    return m;
  }
  const std::uint64_t pixels = h.pixel_bytes();
  const bool grey = h.layout == PixelLayout::Grey || h.layout == PixelLayout::GreyAlpha;
  // What each encoder holds beside the decoded pixels.
  const std::uint64_t png = mul(kPngRowsKept, add(h.row_bytes(), 1));
  const std::uint64_t jpeg = mul(mul(kJpegBytesPerSample, h.width), grey ? 1 : 3);
  const std::uint64_t webp = add(mul(kWebpBytesPerPixel, h.pixels()), kWebpTableBytes);
  // The WebP picture is filled while the pixels are still there; they go before it is encoded.
  const std::uint64_t webp_import = add(pixels, mul(kWebpPictureBytesPerPixel, h.pixels()));
  switch (job) {
    case ImageJob::ConvertPng: m.peak = largest({h.decode_bytes, add(pixels, png)}); break;
    case ImageJob::ConvertJpeg:
    case ImageJob::ConvertPdf: m.peak = largest({h.decode_bytes, add(pixels, jpeg)}); break;
    case ImageJob::ConvertWebp: m.peak = largest({h.decode_bytes, webp_import, webp}); break;
    case ImageJob::PngText: {
      // The Base64 text grows beside the pixels, as long as the longest PNG makes it.
      const std::uint64_t png_bytes = png_encoded_bound(h.width, h.height, h.layout, h.bit_depth);
      const std::uint64_t text = mul(add(png_bytes, 2) / 3, 4);
      m.peak = largest({h.decode_bytes, add(add(pixels, png), text)});
      break;
    }
    case ImageJob::Estimate: {
      const std::uint64_t beside = largest({h.decode_bytes, add(add(pixels, std::max(png, jpeg)), webp)});
      const std::uint64_t in_turn = largest({h.decode_bytes, add(pixels, png), add(pixels, jpeg), webp_import, webp});
      m.webp_beside = add(beside, kFixedBytes) <= kImageMemoryLimit;
      m.peak = m.webp_beside ? beside : in_turn;
      break;
    }
  }
  m.peak = add(m.peak, kFixedBytes);
  return m;
}

Status job_fits_memory(const ImageHeader& header, ImageJob job) {
  if (job_memory(header, job).peak > kImageMemoryLimit) return fail(too_large_sentence(header.width, header.height));
  return {};
}

}  // namespace quorvel

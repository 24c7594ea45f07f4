#include "convert/job_memory.hpp"

#include <algorithm>
#include <initializer_list>

#include "convert/saturating.hpp"

namespace quorvel {

namespace {

// Measured with the process's peak resident size (bench/convert/image_job_memory.cpp), each figure
// above the largest seen over flat, smooth, photo-like and noisy images of every layout:
//
// The image worker that runs a job (its libraries, stacks and heap take about 11 MiB of address
// space before any image) and the codecs' fixed state: libwebp's tables about 2 MB, libjpeg's
// and zlib's state and the file window below 1 MB.
constexpr std::uint64_t kFixedBytes = 16ull << 20;
// libwebp's lossless encoder at the fastest preset, for each pixel: the 32-bit picture it is given,
// its own copy of it, a hash chain of 32-bit words and backward references of 8 bytes a pixel
// (noise, the costliest content, is all literals), and the encoded stream, held whole until it
// is written. The stream is set aside at 2 bytes a pixel and grows by half, copied, when it needs
// more, which noise with colour or alpha does (3 bytes a pixel of RGB, 4 of RGBA, just over 2 of
// grey with alpha). Measured per layout over 1 to 28 MP (bench/convert/webp_lossless_memory.cpp):
// grey takes 23.6 bytes a pixel of address space (21.3 held: its stream never grows); the others
// hold up to 24.3 bytes a pixel and below 8 MP up to 20 MiB more where the stream grew at an
// unlucky size, and take that much address space for any content whose stream stays within 2
// bytes a pixel (photos). The stream of noise takes 3.5 bytes a pixel more address space than it
// holds, which the worker's limit then refuses near the memory limit.
constexpr std::uint64_t kWebpGreyMilliBytesPerPixel = 23600;
constexpr std::uint64_t kWebpGreyTableBytes = 3ull << 20;
constexpr std::uint64_t kWebpMilliBytesPerPixel = 24300;
constexpr std::uint64_t kWebpTableBytes = 20ull << 20;
constexpr std::uint64_t kWebpPictureBytesPerPixel = 4;
// libpng keeps the row being filtered, the one before it and one trial row per filter.
constexpr std::uint64_t kPngRowsKept = 6;
// libjpeg keeps strips of eight rows of every component, and a row converted from another layout.
constexpr std::uint64_t kJpegBytesPerSample = 17;
// libwebp's lossy encoder at the page's quality, for each pixel of the 16 x 16 macroblocks it
// covers: the 32-bit picture it is given, its YUV planes, the tokens of every block (noise with
// the largest coefficients takes the most) and the partitions, held until written; with alpha,
// the alpha plane and its lossless encoding besides. Its tables beside them.
constexpr std::uint64_t kLossyBytesPerPixel = 30;
constexpr std::uint64_t kLossyAlphaBytesPerPixel = 10;
constexpr std::uint64_t kLossyTableBytes = 3ull << 20;
// What it writes: noise with alpha, the most, takes 2.1 bytes a pixel.
constexpr std::uint64_t kLossyOutputBytesPerPixel = 3;
constexpr std::uint64_t kLossyOutputHeaderBytes = 64ull << 10;

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return saturating_add(a, b); }
std::uint64_t mul(std::uint64_t a, std::uint64_t b) { return saturating_mul(a, b); }
std::uint64_t largest(std::initializer_list<std::uint64_t> figures) { return std::max(figures); }
std::uint64_t macroblock_side(std::uint64_t side) { return (side + 15) / 16 * 16; }

}  // namespace

ImageJob convert_job(std::string_view format) {
  if (format == "jpeg") return ImageJob::ConvertJpeg;
  if (format == "webp") return ImageJob::ConvertWebp;
  if (format == "pdf") return ImageJob::ConvertPdf;
  return ImageJob::ConvertPng;
}

JobMemory job_memory(const ImageHeader& h, ImageJob job, std::uint64_t input_bytes) {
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
  const std::uint64_t webp = h.layout == PixelLayout::Grey
                                 ? add(mul(kWebpGreyMilliBytesPerPixel, h.pixels()) / 1000, kWebpGreyTableBytes)
                                 : add(mul(kWebpMilliBytesPerPixel, h.pixels()) / 1000, kWebpTableBytes);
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
    case ImageJob::PageWebp: {
      const bool alpha = h.layout == PixelLayout::GreyAlpha || h.layout == PixelLayout::Rgba;
      const std::uint64_t blocks = mul(macroblock_side(h.width), macroblock_side(h.height));
      const std::uint64_t lossy =
          add(mul(blocks, kLossyBytesPerPixel + (alpha ? kLossyAlphaBytesPerPixel : 0)), kLossyTableBytes);
      m.output_room = add(mul(kLossyOutputBytesPerPixel, h.pixels()), kLossyOutputHeaderBytes);
      m.peak = largest({h.decode_bytes, webp_import, add(lossy, m.output_room)});
      break;
    }
    case ImageJob::Estimate: {
      const std::uint64_t beside = largest({h.decode_bytes, add(add(pixels, std::max(png, jpeg)), webp)});
      const std::uint64_t in_turn = largest({h.decode_bytes, add(pixels, png), add(pixels, jpeg), webp_import, webp});
      m.webp_beside = add(add(beside, input_bytes), kFixedBytes) <= kImageMemoryLimit;
      m.peak = m.webp_beside ? beside : in_turn;
      break;
    }
  }
  m.peak = add(add(m.peak, input_bytes), kFixedBytes);
  return m;
}

Status job_fits_memory(const ImageHeader& header, ImageJob job, std::uint64_t input_bytes) {
  if (job_memory(header, job, input_bytes).peak > kImageMemoryLimit)
    return fail(too_large_sentence(header.width, header.height));
  return {};
}

}  // namespace quorvel

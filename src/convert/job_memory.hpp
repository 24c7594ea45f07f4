#pragma once
// What each image job holds at its peak, worked out from an image's header before anything is
// decoded: the decoder's own figure, the pixels, each encoder's working memory, what the job keeps
// of its output, and a fixed part for the codecs' state and the process that runs them. A job is
// refused when that passes kImageMemoryLimit, so the limit holds for the whole job.
#include <cstdint>
#include <string_view>

#include "common/result.hpp"
#include "convert/image.hpp"

namespace quorvel {

enum class ImageJob : std::uint8_t {
  Estimate,     // the four encoded lengths, counted, never held
  PngText,      // the PNG encoding as Base64 text
  ConvertPng,   // a converted copy, streamed to its file
  ConvertJpeg,
  ConvertWebp,
  ConvertPdf,
  PageWebp,     // the page's WebP export: lossy WebP of image bytes it sends as Base64 text
};

// The conversion job for "png", "jpeg", "webp" or "pdf".
ImageJob convert_job(std::string_view format);

struct JobMemory {
  std::uint64_t peak = 0;  // bytes, the process's own memory included
  // Estimate only: the WebP encoding (the slow one) runs beside the others. When that would not
  // fit, the encodings run one after the other and the pixels are let go before the WebP one.
  bool webp_beside = false;
  // PageWebp only: the room set aside for the WebP it writes, so that the reply never moves (and
  // is never held twice) while it grows.
  std::uint64_t output_room = 0;
};

// `input_bytes`: what the job holds of its input whole, beside the decoder, from start to end (the
// page's Base64 text and the bytes decoded from it). The file jobs read theirs through a window
// the decoder counts.
JobMemory job_memory(const ImageHeader& header, ImageJob job, std::uint64_t input_bytes = 0);

// Refuses an image whose job would pass the limit, with the sentence that names its size.
Status job_fits_memory(const ImageHeader& header, ImageJob job, std::uint64_t input_bytes = 0);

}  // namespace quorvel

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
};

// The conversion job for "png", "jpeg", "webp" or "pdf".
ImageJob convert_job(std::string_view format);

struct JobMemory {
  std::uint64_t peak = 0;  // bytes, the process's own memory included
  // Estimate only: the WebP encoding (the slow one) runs beside the others. When that would not
  // fit, the encodings run one after the other and the pixels are let go before the WebP one.
  bool webp_beside = false;
};

JobMemory job_memory(const ImageHeader& header, ImageJob job);

// Refuses an image whose job would pass the limit, with the sentence that names its size.
Status job_fits_memory(const ImageHeader& header, ImageJob job);

}  // namespace quorvel

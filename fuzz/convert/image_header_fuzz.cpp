// Any bytes through the signature check and the PNG, JPEG and WebP decoders. The first byte picks
// the extension guess, so unrecognised signatures still reach each decoder. Every header a decoder
// admits also goes through each job's memory figure, which never counts less than the decoder holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/image.hpp"
#include "convert/job_memory.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr quorvel::ImageFormat guesses[] = {quorvel::ImageFormat::Png, quorvel::ImageFormat::Jpeg,
                                                     quorvel::ImageFormat::WebP, quorvel::ImageFormat::Unknown};
  auto guess = guesses[data[0] % 4];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  auto image = quorvel::decode_image_bytes(bytes, guess, [](const quorvel::ImageHeader& header) -> quorvel::Status {
    for (auto job : {quorvel::ImageJob::Estimate, quorvel::ImageJob::PngText, quorvel::ImageJob::ConvertPng,
                     quorvel::ImageJob::ConvertJpeg, quorvel::ImageJob::ConvertWebp, quorvel::ImageJob::ConvertPdf,
                     quorvel::ImageJob::PageWebp})
      if (quorvel::job_memory(header, job).peak < header.decode_bytes) __builtin_trap();
    return {};
  });
  if (image && image->pixels.size() != image->row_bytes() * image->height) __builtin_trap();
  return 0;
}

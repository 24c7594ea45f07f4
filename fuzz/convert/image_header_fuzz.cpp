// Any bytes through the signature check and the PNG, JPEG and WebP decoders. The first byte picks
// the extension guess, so unrecognised signatures still reach each decoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr quorvel::ImageFormat guesses[] = {quorvel::ImageFormat::Png, quorvel::ImageFormat::Jpeg,
                                                     quorvel::ImageFormat::WebP, quorvel::ImageFormat::Unknown};
  auto guess = guesses[data[0] % 4];
  std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  auto image = quorvel::decode_image_bytes(bytes, guess);
  if (image && image->pixels.size() != image->row_bytes() * image->height) __builtin_trap();
  return 0;
}

#pragma once
// The picture under the pointer of a drag out of the notch: a small thumbnail of an image file,
// else a generated page icon. Made in the image worker: decoding is held to a budget of its own.
#include <cstdint>
#include <string>

namespace quorvel {

// What a preview may decode. Images past it are seen at a reduced scale where their codec allows
// (a JPEG photo), else they get the page icon. A 20 MP photo or a 4K screen capture is decoded
// whole.
inline constexpr std::uint64_t kPreviewDecodeBytes = 64ull << 20;

// A PNG: a 96 x 96 thumbnail of a PNG, JPEG or WebP file (by its extension), else, or when it
// cannot be decoded within kPreviewDecodeBytes, the page icon.
std::string preview_png_blocking(const std::string& path);
// The generated page icon, 56 x 68, as PNG.
std::string page_icon_png();

}  // namespace quorvel

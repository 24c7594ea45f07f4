#pragma once
// Decoded images and the codecs behind them (PNG, JPEG, WebP).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace quorvel {

enum class PixelLayout : std::uint8_t { Grey, GreyAlpha, Rgb, Rgba };

int layout_channels(PixelLayout layout);

// Leaves new elements uninitialised. A decoder overwrites every byte it hands out, and the pages of
// a buffer sized from a header are then only reserved, not touched, until the data fills them: a
// file that declares a huge image and holds nothing costs next to no memory.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using PixelBuffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Pixels row after row, no padding. 16-bit samples are stored big-endian, as PNG keeps them.
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgb;
  std::uint8_t bit_depth = 8;  // 8 or 16
  PixelBuffer pixels;

  std::size_t row_bytes() const { return std::size_t(width) * layout_channels(layout) * (bit_depth / 8); }
};

enum class ImageFormat : std::uint8_t { Unknown, Png, Jpeg, WebP, Gif, Bmp, Tiff };

// Pixel and working memory a decode may use; a header asking for more is refused before allocating.
inline constexpr std::uint64_t kDecodeMemoryLimit = 512ull << 20;

ImageFormat format_from_extension(const std::filesystem::path& path);
// Recognises the first bytes of a file; Unknown when no signature matches.
ImageFormat sniff_format(std::string_view head);

// Run on the dimensions a header declares, before any pixel is decoded: a job refuses there what
// its encoder would refuse once the whole image had been decoded.
using DimensionCheck = std::function<Status(std::uint32_t width, std::uint32_t height)>;

// Decodes `bytes`; `guess` (from the extension) is used only when the signature is not recognised.
// Every refusal that the header or the file's layout shows (too large, data too short for the
// image, `check`) comes before decoding.
Result<DecodedImage> decode_image_bytes(std::string_view bytes, ImageFormat guess, const DimensionCheck& check = {});
// The same for a regular file, read as the decoder needs it, never held whole.
Result<DecodedImage> decode_image_file(const std::filesystem::path& path, const DimensionCheck& check = {});

// Where an encoder writes. Estimates only count bytes, so they never hold a whole encoding.
using ByteSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

// The program's encoder settings: PNG with the fastest deflate and adaptive row filters; baseline
// JPEG at quality 75 without chroma subsampling, alpha dropped; lossless WebP, 8-bit.
Status encode_png(const DecodedImage& image, const ByteSink& sink);
Status encode_jpeg(const DecodedImage& image, const ByteSink& sink);
Status encode_webp(const DecodedImage& image, const ByteSink& sink);
// Lossy WebP at `quality` (0..100) with a lossless alpha plane, as a canvas encodes "image/webp".
Status encode_webp_lossy(const DecodedImage& image, int quality, const ByteSink& sink);

// The encoder's own limits on the sides ("jpeg" and "pdf" 65500, "webp" 16383 pixels), with the
// sentence its encoding would fail with; other formats take any size a decoder gives.
Status encoder_accepts_size(std::string_view format, std::uint32_t width, std::uint32_t height);

// "png", "jpeg", "webp" or "pdf"; anything else fails with "unknown format".
Result<std::string> encode_image(const DecodedImage& image, std::string_view format);
// The encoded length only.
Result<std::uint64_t> encoded_size(const DecodedImage& image, std::string_view format);

// The layouts the JPEG and WebP encoders take: 8-bit grey/RGB (alpha dropped, not composited), or
// the 8-bit version of the same layout.
DecodedImage to_jpeg_layout(const DecodedImage& image);
DecodedImage to_8bit(const DecodedImage& image);

}  // namespace quorvel

#pragma once
// Decoded images and the codecs behind them (PNG, JPEG, WebP).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace quorvel {

enum class PixelLayout : std::uint8_t { Grey, GreyAlpha, Rgb, Rgba };

int layout_channels(PixelLayout layout);

// Bytes whose new elements are left uninitialised. A decoder overwrites every byte it hands out, and
// the pages of a buffer sized from a header are then only reserved, not touched, until the data
// fills them: a file that declares a huge image and holds nothing costs next to no memory. Sizing
// and freeing cost nothing per byte in any build (a vector visits every element where the
// optimiser does not remove the loop, seconds for a few hundred MiB in the fuzz and sanitizer builds).
class PixelBuffer {
 public:
  using value_type = std::uint8_t;
  using iterator = std::uint8_t*;
  using const_iterator = const std::uint8_t*;

  PixelBuffer() = default;
  PixelBuffer(const PixelBuffer& other) { *this = other; }
  PixelBuffer(PixelBuffer&& other) noexcept : bytes_(std::move(other.bytes_)), size_(other.size_) { other.size_ = 0; }
  PixelBuffer& operator=(const PixelBuffer& other) {
    if (this != &other) {
      PixelBuffer copy;
      copy.resize(other.size_);
      if (other.size_ > 0) std::memcpy(copy.bytes_.get(), other.bytes_.get(), other.size_);
      *this = std::move(copy);
    }
    return *this;
  }
  PixelBuffer& operator=(PixelBuffer&& other) noexcept {
    if (this != &other) {
      bytes_ = std::move(other.bytes_);
      size_ = other.size_;
      other.size_ = 0;
    }
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }
  iterator begin() { return data(); }
  iterator end() { return data() + size_; }
  const_iterator begin() const { return data(); }
  const_iterator end() const { return data() + size_; }

  // Keeps the first bytes; bytes added are uninitialised.
  void resize(std::size_t size) {
    if (size == size_) return;
    std::unique_ptr<std::uint8_t[]> bytes(size > 0 ? new std::uint8_t[size] : nullptr);
    if (size_ > 0 && size > 0) std::memcpy(bytes.get(), bytes_.get(), std::min(size, size_));
    bytes_ = std::move(bytes);
    size_ = size;
  }
  void assign(std::size_t size, std::uint8_t value) {
    resize(size);
    if (size > 0) std::memset(bytes_.get(), value, size);
  }

  friend bool operator==(const PixelBuffer& a, const PixelBuffer& b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_) == 0);
  }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
};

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

// What an image job may hold at its peak, decoding included: a header asking for more is refused
// before anything is allocated. Decoding alone is held to it too.
inline constexpr std::uint64_t kImageMemoryLimit = 512ull << 20;

// The sentence for an image whose memory would pass the limit (`limit` bytes, in whole MiB).
std::string too_large_sentence(std::uint64_t width, std::uint64_t height, std::uint64_t limit = kImageMemoryLimit);

// What a header declares, once the decoder has checked it and before any pixel is decoded.
struct ImageHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelLayout layout = PixelLayout::Rgb;  // of the decoded pixels
  std::uint8_t bit_depth = 8;             // of the decoded pixels
  // The most the decoder holds at once: the pixels, its working memory and the data it reads
  // whole (WebP).
  std::uint64_t decode_bytes = 0;

  std::uint64_t pixels() const { return std::uint64_t(width) * height; }
  std::uint64_t row_bytes() const { return std::uint64_t(width) * layout_channels(layout) * (bit_depth / 8); }
  std::uint64_t pixel_bytes() const { return row_bytes() * height; }
};

ImageFormat format_from_extension(const std::filesystem::path& path);
// Recognises the first bytes of a file; Unknown when no signature matches.
ImageFormat sniff_format(std::string_view head);

// Run on what a header declares, before any pixel is decoded: a job refuses there what its
// encoder or its memory would refuse once the whole image had been decoded.
using HeaderCheck = std::function<Status(const ImageHeader& header)>;

// Decodes `bytes`; `guess` (from the extension) is used only when the signature is not recognised.
// Every refusal that the header or the file's layout shows (too large, data too short for the
// image, `check`) comes before decoding.
Result<DecodedImage> decode_image_bytes(std::string_view bytes, ImageFormat guess, const HeaderCheck& check = {});
// The same for a regular file, read as the decoder needs it, never held whole.
Result<DecodedImage> decode_image_file(const std::filesystem::path& path, const HeaderCheck& check = {});
// The same, where a smaller view of a large image will do: a JPEG whose decoding would take more
// than `fit_bytes` is decoded at the least of 1/2, 1/4 or 1/8 of its sides that fits, as libjpeg
// scales its blocks (the work is still the whole file's). `check` sees the header of what is
// decoded. Other formats are decoded whole.
Result<DecodedImage> decode_image_file_reduced(const std::filesystem::path& path, std::uint64_t fit_bytes,
                                               const HeaderCheck& check = {});

// Where an encoder writes. Estimates only count bytes, so they never hold a whole encoding.
using ByteSink = std::function<void(const std::uint8_t* data, std::size_t size)>;

// The program's encoder settings: PNG with the fastest deflate and adaptive row filters; baseline
// JPEG at quality 75 without chroma subsampling, alpha dropped; lossless WebP, 8-bit.
Status encode_png(const DecodedImage& image, const ByteSink& sink);
Status encode_jpeg(const DecodedImage& image, const ByteSink& sink);
Status encode_webp(const DecodedImage& image, const ByteSink& sink);
// The same, letting go of the image's pixels as soon as the encoder holds its own copy of them.
Status encode_webp(DecodedImage&& image, const ByteSink& sink);
// A one-page PDF around the JPEG encoding, streamed: the JPEG is encoded twice, first to learn its
// length, which the frame before it names.
Status encode_pdf(const DecodedImage& image, const ByteSink& sink);
// Lossy WebP at `quality` (0..100) with a lossless alpha plane, as a canvas encodes "image/webp".
// The image's pixels are let go once the encoder holds its own copy of them.
Status encode_webp_lossy(DecodedImage&& image, int quality, const ByteSink& sink);

// The encoder's own limits on the sides ("jpeg" and "pdf" 65500, "webp" 16383 pixels), with the
// sentence its encoding would fail with; other formats take any size a decoder gives.
Status encoder_accepts_size(std::string_view format, std::uint32_t width, std::uint32_t height);

// The longest PNG encode_png can write for an image of this size and layout: the filtered rows
// stored without compression, with the chunks around them.
std::uint64_t png_encoded_bound(std::uint32_t width, std::uint32_t height, PixelLayout layout, int bit_depth);

// "png", "jpeg", "webp" or "pdf"; anything else fails with "unknown format".
Result<std::string> encode_image(const DecodedImage& image, std::string_view format);
// The encoded length only.
Result<std::uint64_t> encoded_size(const DecodedImage& image, std::string_view format);

// The layouts the JPEG and WebP encoders take: 8-bit grey/RGB (alpha dropped, not composited), or
// the 8-bit version of the same layout.
DecodedImage to_jpeg_layout(const DecodedImage& image);
DecodedImage to_8bit(const DecodedImage& image);

}  // namespace quorvel

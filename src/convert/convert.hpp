#pragma once
// The three image jobs of the file shelf. Each is blocking work (decode, encode, write) meant for
// the blocking pool; none keeps state between calls.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "convert/image.hpp"

namespace quorvel {

struct ImageSizeEstimate {
  std::uint64_t jpeg = 0;
  std::uint64_t png = 0;
  std::uint64_t webp = 0;
  std::uint64_t pdf = 0;  // the whole one-page PDF file
};

Json to_json(const ImageSizeEstimate& estimate);

Result<ImageSizeEstimate> estimate_image_blocking(const std::filesystem::path& path);
// The same for a decoded image: its WebP encoding beside the others, or after them, once the
// pixels have gone into its picture (what the memory limit allows, from the header).
Result<ImageSizeEstimate> estimate_sizes(DecodedImage image, bool webp_beside);
// The PNG encoding as standard Base64 text, between `before` and `after` (a reply's quotes, so
// that the text is made where it is answered from, never copied).
Result<std::string> image_png_blocking(const std::filesystem::path& path, std::string_view before = {},
                                       std::string_view after = {});
// The page's WebP export where its canvas cannot encode WebP: the image (PNG, JPEG or WebP) whose
// bytes `base64` holds as standard Base64 text, as lossy WebP at the canvas's quality, 90. The
// text is the caller's for the whole job, and counts against its memory limit.
Result<std::string> page_webp_blocking(std::string_view base64);
inline constexpr int kPageWebpQuality = 90;
// Writes a converted copy next to the source; returns its path as text.
Result<std::string> convert_image_blocking(const std::filesystem::path& path, std::string_view format);

// Name parts of a converted copy: "photo.png" -> stem "photo"; ".png" -> ".png"; "a.tar.png" -> "a.tar".
std::string converted_stem(const std::filesystem::path& path);
// The candidate file name number `n` (1 = the first choice): stem-qv.ext, then stem-qv-n.ext.
std::string converted_name(std::string_view stem, std::string_view extension, int n);
inline constexpr int kMaxConvertedCopies = 50;

}  // namespace quorvel

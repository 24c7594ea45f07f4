#pragma once
// The three image jobs of the file shelf. Each is blocking work (decode, encode, write) meant for
// the blocking pool; none keeps state between calls.
#include <cstdint>
#include <filesystem>
#include <functional>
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

// Told once the image's header has passed every check of its job, before it is decoded: its size,
// and the most bytes the job's output can take (0 where it is a few bytes). The image worker
// reports both, so that the host can name the image should the worker end abnormally, and set
// aside room for the output before it comes.
using JobAdmitted = std::function<void(std::uint32_t width, std::uint32_t height, std::uint64_t output_room)>;

Result<ImageSizeEstimate> estimate_image_blocking(const std::filesystem::path& path, const JobAdmitted& admitted = {});
// The same for a decoded image: its WebP encoding beside the others, or after them, once the
// pixels have gone into its picture (what the memory limit allows, from the header).
Result<ImageSizeEstimate> estimate_sizes(DecodedImage image, bool webp_beside);
// The PNG encoding as standard Base64 text, handed to `text` piece by piece as it is made: neither
// the PNG nor its text is ever held whole.
Status image_png_text(const std::filesystem::path& path, const ByteSink& text, const JobAdmitted& admitted = {});
// The same text between `before` and `after` (a reply's quotes), in one string that is made where
// it is answered from, never copied.
Result<std::string> image_png_blocking(const std::filesystem::path& path, std::string_view before = {},
                                       std::string_view after = {});
// The page's WebP export where its canvas cannot encode WebP: the image (PNG, JPEG or WebP) whose
// bytes `base64` holds as standard Base64 text, as lossy WebP at the canvas's quality, 90, handed
// to `webp` as libwebp writes it. The text is the caller's for the whole job, and counts against
// its memory limit, as does the WebP's room (told to `admitted`) for whoever holds it.
Status page_webp_stream(std::string_view base64, const ByteSink& webp, const JobAdmitted& admitted = {});
// The same WebP in one string, its room set aside at once.
Result<std::string> page_webp_blocking(std::string_view base64);
inline constexpr int kPageWebpQuality = 90;
// Writes a converted copy next to the source; returns its path as text.
Result<std::string> convert_image_blocking(const std::filesystem::path& path, std::string_view format,
                                           const JobAdmitted& admitted = {});

// Name parts of a converted copy: "photo.png" -> stem "photo"; ".png" -> ".png"; "a.tar.png" -> "a.tar".
std::string converted_stem(const std::filesystem::path& path);
// The candidate file name number `n` (1 = the first choice): stem-qv.ext, then stem-qv-n.ext.
std::string converted_name(std::string_view stem, std::string_view extension, int n);
inline constexpr int kMaxConvertedCopies = 50;

}  // namespace quorvel

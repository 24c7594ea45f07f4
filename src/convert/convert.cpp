#include "convert/convert.hpp"

#include <sys/stat.h>

#include <future>

#include "common/new_file.hpp"
#include "convert/base64.hpp"
#include "convert/image.hpp"
#include "convert/job_memory.hpp"
#include "convert/pdf.hpp"
#include "convert/unicode.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {
// Encoders hand over a few KiB at a time; the file gets them in larger writes.
constexpr std::size_t kWriteChunkBytes = 256 * 1024;
}  // namespace

Json to_json(const ImageSizeEstimate& e) {
  Json j = Json::object();
  j["jpeg"] = e.jpeg;
  j["png"] = e.png;
  j["webp"] = e.webp;
  j["pdf"] = e.pdf;
  return j;
}

Result<ImageSizeEstimate> estimate_image_blocking(const fs::path& path, const JobAdmitted& admitted) {
  // Every encoder's size limit is checked from the header, in the order the encodings are
  // reported, then the memory all of them take, before the image is decoded.
  bool webp_beside = false;
  auto image = decode_image_file(path, [&webp_beside, &admitted](const ImageHeader& header) -> Status {
    for (const char* format : {"jpeg", "png", "webp", "pdf"})
      if (auto ok = encoder_accepts_size(format, header.width, header.height); !ok) return ok;
    if (auto ok = job_fits_memory(header, ImageJob::Estimate); !ok) return ok;
    webp_beside = job_memory(header, ImageJob::Estimate).webp_beside;
    if (admitted) admitted(header.width, header.height, 0);
    return {};
  });
  if (!image) return fail(image.error());
  return estimate_sizes(std::move(*image), webp_beside);
}

Result<ImageSizeEstimate> estimate_sizes(DecodedImage image, bool webp_beside) {
  const bool grey = image.layout == PixelLayout::Grey || image.layout == PixelLayout::GreyAlpha;
  const std::uint32_t width = image.width, height = image.height;
  // The lossless WebP encoding is the slow one: it runs beside the others where the memory allows,
  // else last, after the pixels have gone into its picture. Failures are still reported in the
  // order jpeg, png, webp, pdf.
  std::future<Result<std::uint64_t>> webp;
  if (webp_beside) webp = std::async(std::launch::async, [&image] { return encoded_size(image, "webp"); });
  auto jpeg = encoded_size(image, "jpeg");
  auto png = jpeg ? encoded_size(image, "png") : Result<std::uint64_t>(0);
  Result<std::uint64_t> webp_size(0);
  if (webp_beside) {
    webp_size = webp.get();
  } else if (jpeg && png) {
    std::uint64_t total = 0;
    Status encoded = encode_webp(std::move(image), [&total](const std::uint8_t*, std::size_t size) { total += size; });
    webp_size = encoded ? Result<std::uint64_t>(total) : Result<std::uint64_t>(fail(encoded.error()));
  }
  if (!jpeg) return fail(jpeg.error());
  if (!png) return fail(png.error());
  if (!webp_size) return fail(webp_size.error());
  ImageSizeEstimate e;
  e.jpeg = *jpeg;
  e.png = *png;
  e.webp = *webp_size;
  // The PDF embeds the same JPEG encoding (the encoder is deterministic), so its length follows.
  e.pdf = pdf_page_size(width, height, e.jpeg, grey ? PdfColour::Grey : PdfColour::Rgb);
  return e;
}

Status image_png_text(const fs::path& path, const ByteSink& text, const JobAdmitted& admitted) {
  auto image = decode_image_file(path, [&admitted](const ImageHeader& header) -> Status {
    if (auto ok = job_fits_memory(header, ImageJob::PngText); !ok) return ok;
    const std::uint64_t longest = png_encoded_bound(header.width, header.height, header.layout, header.bit_depth);
    if (admitted) admitted(header.width, header.height, (longest + 2) / 3 * 4);
    return {};
  });
  if (!image) return fail(image.error());
  // The PNG goes straight into its Base64 text, a few pieces at a time.
  std::string pending;
  pending.reserve(kWriteChunkBytes + 4);
  Base64Appender base64(pending);
  auto hand_over = [&] {
    text(reinterpret_cast<const std::uint8_t*>(pending.data()), pending.size());
    pending.clear();
  };
  Status encoded = encode_png(*image, [&](const std::uint8_t* data, std::size_t size) {
    base64.write(data, size);
    if (pending.size() >= kWriteChunkBytes) hand_over();
  });
  if (!encoded) return encoded;
  base64.finish();
  hand_over();
  return {};
}

Result<std::string> image_png_blocking(const fs::path& path, std::string_view before, std::string_view after) {
  // The room the longest PNG would take is set aside at once, so the text never moves while it
  // grows (moving it would hold it twice); only the pages it writes are ever touched.
  std::string text;
  Status made = image_png_text(
      path,
      [&text](const std::uint8_t* data, std::size_t size) { text.append(reinterpret_cast<const char*>(data), size); },
      [&](std::uint32_t, std::uint32_t, std::uint64_t room) {
        text.reserve(before.size() + room + after.size());
        text += before;
      });
  if (!made) return fail(made.error());
  text += after;
  return text;
}

Status page_webp_stream(std::string_view base64, const ByteSink& webp, const JobAdmitted& admitted) {
  auto bytes = decode_base64_strict(base64);
  if (!bytes) return fail("The image data is not Base64.");
  // The text (the caller's) and its bytes are held for the whole job.
  const std::uint64_t input = base64.size() + bytes->size();
  auto image = decode_image_bytes(*bytes, ImageFormat::Unknown, [&](const ImageHeader& header) -> Status {
    if (auto ok = encoder_accepts_size("webp", header.width, header.height); !ok) return ok;
    if (auto ok = job_fits_memory(header, ImageJob::PageWebp, input); !ok) return ok;
    if (admitted) admitted(header.width, header.height, job_memory(header, ImageJob::PageWebp, input).output_room);
    return {};
  });
  if (!image) return fail(image.error());
  return encode_webp_lossy(std::move(*image), kPageWebpQuality, webp);
}

Result<std::string> page_webp_blocking(std::string_view base64) {
  // Set aside at once: grown piece by piece, the WebP would be held up to three times over as it
  // moves. Only the pages it writes are ever touched.
  std::string out;
  Status encoded = page_webp_stream(
      base64, [&out](const std::uint8_t* data, std::size_t size) { out.append(reinterpret_cast<const char*>(data), size); },
      [&out](std::uint32_t, std::uint32_t, std::uint64_t room) { out.reserve(room); });
  if (!encoded) return fail(encoded.error());
  return out;
}

std::string converted_stem(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == "..") return "image";
  std::string stem = name;
  auto dot = name.rfind('.');
  if (dot != std::string::npos && dot != 0) stem = name.substr(0, dot);
  if (!is_valid_utf8(stem)) return "image";
  return stem;
}

std::string converted_name(std::string_view stem, std::string_view extension, int n) {
  std::string name(stem);
  name += n <= 1 ? "-qv." : "-qv-" + std::to_string(n) + ".";
  name += extension;
  return name;
}

Result<std::string> convert_image_blocking(const fs::path& path, std::string_view format_in,
                                           const JobAdmitted& admitted) {
  std::string format(format_in);
  for (char& c : format)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (format != "png" && format != "pdf" && format != "jpeg" && format != "webp") return fail("unknown format");

  auto image = decode_image_file(path, [&format, &admitted](const ImageHeader& header) -> Status {
    if (auto ok = encoder_accepts_size(format, header.width, header.height); !ok) return ok;
    if (auto ok = job_fits_memory(header, convert_job(format)); !ok) return ok;
    if (admitted) admitted(header.width, header.height, 0);
    return {};
  });
  if (!image) return fail(image.error());

  // A bare file name has an empty folder: the copy lands beside it, named as plainly as its source.
  const fs::path folder = path.parent_path();
  const std::string stem = converted_stem(path);
  const std::string extension = format == "jpeg" ? "jpg" : format;

  // The copy is written whole under no name, then linked to the first free name. A name counts as
  // taken when anything (a dangling link too) holds it. Names are looked at first, so that nothing
  // is written when all are taken; one taken meanwhile by another conversion is passed over.
  int n = 1;
  auto next_free = [&]() {
    for (; n <= kMaxConvertedCopies; ++n) {
      struct stat st {};
      if (::lstat((folder / converted_name(stem, extension, n)).c_str(), &st) != 0) return true;
    }
    return false;
  };
  if (!next_free()) return fail("too many converted copies");
  auto copy = NewFile::create(folder);
  if (!copy) return fail(copy.error());
  // The encoding goes to the file as it is made, never held whole; the first failed write
  // refuses the copy, and what the encoder makes after it is dropped.
  const fs::path shown_as = folder / converted_name(stem, extension, n);
  std::string pending;
  Status written;
  auto flush = [&] {
    if (written && !pending.empty()) written = copy->write(pending, shown_as);
    pending.clear();
  };
  ByteSink to_file = [&](const std::uint8_t* data, std::size_t size) {
    if (pending.size() + size < kWriteChunkBytes) {
      pending.append(reinterpret_cast<const char*>(data), size);
      return;
    }
    // A large piece (libwebp hands over its whole stream at once) is written as it is.
    flush();
    if (written) written = copy->write(std::string_view(reinterpret_cast<const char*>(data), size), shown_as);
  };
  pending.reserve(kWriteChunkBytes);
  Status encoded = format == "png"    ? encode_png(*image, to_file)
                   : format == "jpeg" ? encode_jpeg(*image, to_file)
                   : format == "webp" ? encode_webp(std::move(*image), to_file)
                                      : encode_pdf(*image, to_file);
  if (!encoded) return fail(encoded.error());
  flush();
  if (!written) return fail(written.error());
  image->pixels = {};
  for (; next_free(); ++n) {
    const fs::path candidate = folder / converted_name(stem, extension, n);
    auto named = copy->publish(candidate);
    if (!named) return fail(named.error());
    if (*named) return lossy_utf8(candidate.string());
  }
  return fail("too many converted copies");
}

}  // namespace quorvel

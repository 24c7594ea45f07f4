#include "convert/convert.hpp"

#include <sys/stat.h>

#include <future>

#include "common/new_file.hpp"
#include "convert/base64.hpp"
#include "convert/image.hpp"
#include "convert/pdf.hpp"
#include "convert/unicode.hpp"

namespace quorvel {
namespace fs = std::filesystem;

Json to_json(const ImageSizeEstimate& e) {
  Json j = Json::object();
  j["jpeg"] = e.jpeg;
  j["png"] = e.png;
  j["webp"] = e.webp;
  j["pdf"] = e.pdf;
  return j;
}

Result<ImageSizeEstimate> estimate_image_blocking(const fs::path& path) {
  // Every encoder's size limit is checked from the header, in the order the encodings are
  // reported, before the image is decoded.
  auto image = decode_image_file(path, [](std::uint32_t width, std::uint32_t height) -> Status {
    for (const char* format : {"jpeg", "png", "webp", "pdf"})
      if (auto ok = encoder_accepts_size(format, width, height); !ok) return ok;
    return {};
  });
  if (!image) return fail(image.error());
  // The lossless WebP encoding is the slow one: it runs beside the others. Failures are still
  // reported in the order jpeg, png, webp, pdf.
  auto webp = std::async(std::launch::async, [&] { return encoded_size(*image, "webp"); });
  ImageSizeEstimate e;
  auto jpeg = encoded_size(*image, "jpeg");
  auto png = jpeg ? encoded_size(*image, "png") : Result<std::uint64_t>(0);
  auto webp_size = webp.get();
  if (!jpeg) return fail(jpeg.error());
  if (!png) return fail(png.error());
  if (!webp_size) return fail(webp_size.error());
  e.jpeg = *jpeg;
  e.png = *png;
  e.webp = *webp_size;
  // The PDF embeds the same JPEG encoding (the encoder is deterministic), so its length follows.
  const bool grey = image->layout == PixelLayout::Grey || image->layout == PixelLayout::GreyAlpha;
  e.pdf = pdf_page_size(image->width, image->height, e.jpeg, grey ? PdfColour::Grey : PdfColour::Rgb);
  return e;
}

Result<std::string> image_png_blocking(const fs::path& path) {
  auto image = decode_image_file(path);
  if (!image) return fail(image.error());
  auto png = encode_image(*image, "png");
  if (!png) return fail(png.error());
  image->pixels = {};
  return encode_base64(*png);
}

Result<std::string> page_webp_blocking(std::string_view bytes) {
  auto image = decode_image_bytes(bytes, ImageFormat::Unknown, [](std::uint32_t width, std::uint32_t height) {
    return encoder_accepts_size("webp", width, height);
  });
  if (!image) return fail(image.error());
  std::string out;
  Status encoded = encode_webp_lossy(*image, kPageWebpQuality, [&out](const std::uint8_t* data, std::size_t size) {
    out.append(reinterpret_cast<const char*>(data), size);
  });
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

Result<std::string> convert_image_blocking(const fs::path& path, std::string_view format_in) {
  std::string format(format_in);
  for (char& c : format)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (format != "png" && format != "pdf" && format != "jpeg" && format != "webp") return fail("unknown format");

  auto image = decode_image_file(path, [&format](std::uint32_t width, std::uint32_t height) {
    return encoder_accepts_size(format, width, height);
  });
  if (!image) return fail(image.error());
  auto bytes = encode_image(*image, format);
  if (!bytes) return fail(bytes.error());
  image->pixels = {};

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
  if (auto written = copy->write(*bytes, folder / converted_name(stem, extension, n)); !written)
    return fail(written.error());
  *bytes = std::string();
  for (; next_free(); ++n) {
    const fs::path candidate = folder / converted_name(stem, extension, n);
    auto named = copy->publish(candidate);
    if (!named) return fail(named.error());
    if (*named) return lossy_utf8(candidate.string());
  }
  return fail("too many converted copies");
}

}  // namespace quorvel

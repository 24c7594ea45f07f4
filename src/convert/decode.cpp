#include <png.h>
#include <webp/decode.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "convert/image.hpp"

namespace quorvel {
namespace fs = std::filesystem;

int layout_channels(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Grey: return 1;
    case PixelLayout::GreyAlpha: return 2;
    case PixelLayout::Rgb: return 3;
    case PixelLayout::Rgba: return 4;
  }
  return 4;
}

namespace {

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

const char* format_label(ImageFormat f) {
  switch (f) {
    case ImageFormat::Png: return "PNG";
    case ImageFormat::Jpeg: return "JPEG";
    case ImageFormat::WebP: return "WebP";
    case ImageFormat::Gif: return "GIF";
    case ImageFormat::Bmp: return "BMP";
    case ImageFormat::Tiff: return "TIFF";
    case ImageFormat::Unknown: break;
  }
  return "unknown";
}

Status check_memory(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) {
  if (width == 0 || height == 0) return fail("the image has no pixels");
  // No overflow: each side is below 2^32 and bytes_per_pixel is at most 8, so the product
  // is checked in two steps that stay below 2^64.
  std::uint64_t row = width * bytes_per_pixel;
  if (row > kDecodeMemoryLimit || height > kDecodeMemoryLimit / row)
    return fail("the image is too large: " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels need more than the 512 MiB memory limit");
  return {};
}

// ---- PNG ----

struct PngReadSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t offset;
};

struct PngErrorState {
  char message[256] = {};
};

void png_error_handler(png_structp png, png_const_charp msg) {
  auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", msg ? msg : "PNG error");
  png_longjmp(png, 1);
}

void png_warning_handler(png_structp, png_const_charp) {}

void png_read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* src = static_cast<PngReadSource*>(png_get_io_ptr(png));
  if (length > src->size - src->offset) png_error(png, "unexpected end of PNG data");
  std::memcpy(out, src->data + src->offset, length);
  src->offset += length;
}

Result<DecodedImage> decode_png(std::string_view bytes) {
  PngErrorState err;
  PngReadSource src{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, png_error_handler, png_warning_handler);
  if (!png) return fail("cannot start the PNG decoder");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return fail("cannot start the PNG decoder");
  }
  DecodedImage image;
  std::vector<png_bytep> rows;
  std::string refusal;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return fail(refusal.empty() ? std::string(err.message) : refusal);
  }
  png_set_read_fn(png, &src, png_read_from_memory);
  // The format allows sides up to 2^31-1; memory is what is limited, checked below.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  png_read_info(png, info);

  int color_type = png_get_color_type(png, info);
  int depth = png_get_bit_depth(png, info);
  {
    // libpng allocates its row buffers in png_read_update_info: check the size the decoded
    // pixels will have before that, from the header alone.
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    std::uint64_t channels = color_type == PNG_COLOR_TYPE_GRAY         ? 1
                             : color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                             : color_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                       : 3;
    if (trns && (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_RGB ||
                 color_type == PNG_COLOR_TYPE_PALETTE))
      ++channels;
    const std::uint64_t sample = depth == 16 ? 2 : 1;
    if (auto ok = check_memory(png_get_image_width(png, info), png_get_image_height(png, info), channels * sample); !ok)
      refusal = ok.error();
  }
  if (!refusal.empty()) png_error(png, "too large");
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  image.bit_depth = png_get_bit_depth(png, info) == 16 ? 16 : 8;
  switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_GRAY: image.layout = PixelLayout::Grey; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA: image.layout = PixelLayout::GreyAlpha; break;
    case PNG_COLOR_TYPE_RGB: image.layout = PixelLayout::Rgb; break;
    default: image.layout = PixelLayout::Rgba; break;
  }
  std::uint64_t bpp = std::uint64_t(layout_channels(image.layout)) * (image.bit_depth / 8);
  if (png_get_rowbytes(png, info) != image.row_bytes()) {
    refusal = "unexpected PNG row layout";
    png_error(png, "unexpected PNG row layout");
  }
  // png_error jumps away: nothing with a destructor may be alive in the scope it leaves.
  if (auto ok = check_memory(image.width, image.height, bpp); !ok) refusal = ok.error();
  if (!refusal.empty()) png_error(png, "too large");
  image.pixels.resize(image.row_bytes() * image.height);
  rows.resize(image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = image.pixels.data() + std::size_t(y) * image.row_bytes();
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

// ---- JPEG ----

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void jpeg_error_exit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// libjpeg only warns when the data runs out or is damaged, and fills the rest of the image with
// grey: those warnings refuse the file, like a damaged PNG or WebP. Warnings about data it
// merely skips (stray bytes between markers, an unusual header version) leave the pixels whole.
void jpeg_warning(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION: jpeg_error_exit(cinfo); break;
    default: break;
  }
}

inline std::uint8_t ink_product(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// One row of CMYK samples to RGB. Files with the Adobe marker (Photoshop, ImageMagick) store the
// samples inverted, so there a sample is already the share of light the ink lets through.
void cmyk_row_to_rgb(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, bool inverted) {
  for (std::uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    out[0] = ink_product(c, k);
    out[1] = ink_product(m, k);
    out[2] = ink_product(y, k);
  }
}

Result<DecodedImage> decode_jpeg(std::string_view bytes) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_error_exit;
  err.mgr.emit_message = jpeg_warning;
  DecodedImage image;
  PixelBuffer cmyk_row;
  std::string refusal;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return fail(refusal.empty() ? std::string(err.message) : refusal);
  }
  jpeg_create_decompress(&cinfo);
  // The buffer limit of libjpeg's memory source is an unsigned long; files are capped far below.
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  const bool grey = cinfo.num_components == 1;
  // libjpeg turns YCCK into CMYK itself; CMYK to RGB is done here.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  if (auto ok = check_memory(cinfo.image_width, cinfo.image_height, grey ? 1 : 3); !ok) {
    refusal = ok.error();
    jpeg_destroy_decompress(&cinfo);
    return fail(refusal);
  }
  jpeg_start_decompress(&cinfo);
  image.width = cinfo.output_width;
  image.height = cinfo.output_height;
  image.layout = grey ? PixelLayout::Grey : PixelLayout::Rgb;
  image.bit_depth = 8;
  image.pixels.resize(image.row_bytes() * image.height);
  if (cmyk) cmyk_row.resize(std::size_t(image.width) * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    std::uint8_t* out = image.pixels.data() + std::size_t(cinfo.output_scanline) * image.row_bytes();
    JSAMPROW row = cmyk ? cmyk_row.data() : out;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      jpeg_destroy_decompress(&cinfo);
      return fail("JPEG decoder: the data ended before the last row");
    }
    if (cmyk) cmyk_row_to_rgb(cmyk_row.data(), out, image.width, cinfo.saw_Adobe_marker);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return image;
}

// ---- WebP ----

const char* webp_status_text(VP8StatusCode code) {
  switch (code) {
    case VP8_STATUS_OK: return "ok";
    case VP8_STATUS_OUT_OF_MEMORY: return "WebP decoder: out of memory";
    case VP8_STATUS_INVALID_PARAM: return "WebP decoder: invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "WebP decoder: corrupt bitstream";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "WebP decoder: unsupported feature";
    case VP8_STATUS_SUSPENDED: return "WebP decoder: suspended";
    case VP8_STATUS_USER_ABORT: return "WebP decoder: aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "WebP decoder: not enough data";
  }
  return "WebP decoder: unknown error";
}

Result<DecodedImage> decode_webp(std::string_view bytes) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  WebPBitstreamFeatures features{};
  VP8StatusCode status = WebPGetFeatures(data, bytes.size(), &features);
  if (status != VP8_STATUS_OK) return fail(webp_status_text(status));
  if (features.has_animation) return fail("animated WebP images are not supported");
  DecodedImage image;
  image.width = static_cast<std::uint32_t>(features.width);
  image.height = static_cast<std::uint32_t>(features.height);
  image.layout = features.has_alpha ? PixelLayout::Rgba : PixelLayout::Rgb;
  // Besides the output, the lossless decoder holds a 32-bit word per pixel and the lossy one an
  // alpha plane of a byte per pixel; all of it counts against the limit, checked from the header
  // before anything is decoded.
  std::uint64_t working = 0;
  if (features.format != 1) working = 4;  // lossless, or not yet known: assume the larger
  else if (features.has_alpha) working = 1;
  if (auto ok = check_memory(image.width, image.height, layout_channels(image.layout) + working); !ok)
    return fail(ok.error());
  image.pixels.resize(image.row_bytes() * image.height);
  const int stride = static_cast<int>(image.row_bytes());
  std::uint8_t* out = features.has_alpha
                          ? WebPDecodeRGBAInto(data, bytes.size(), image.pixels.data(), image.pixels.size(), stride)
                          : WebPDecodeRGBInto(data, bytes.size(), image.pixels.data(), image.pixels.size(), stride);
  if (!out) return fail("WebP decoder: corrupt or truncated image");
  return image;
}

}  // namespace

ImageFormat format_from_extension(const fs::path& path) {
  std::string ext = lower_ascii(path.extension().string());
  if (ext == ".png") return ImageFormat::Png;
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".jfif") return ImageFormat::Jpeg;
  if (ext == ".webp") return ImageFormat::WebP;
  if (ext == ".gif") return ImageFormat::Gif;
  if (ext == ".bmp") return ImageFormat::Bmp;
  if (ext == ".tif" || ext == ".tiff") return ImageFormat::Tiff;
  return ImageFormat::Unknown;
}

ImageFormat sniff_format(std::string_view head) {
  auto starts = [&](std::string_view sig) { return head.substr(0, sig.size()) == sig; };
  if (starts("\x89PNG\r\n\x1a\n")) return ImageFormat::Png;
  if (starts("\xFF\xD8\xFF")) return ImageFormat::Jpeg;
  if (head.size() >= 12 && starts("RIFF") && head.substr(8, 4) == "WEBP") return ImageFormat::WebP;
  if (starts("GIF87a") || starts("GIF89a")) return ImageFormat::Gif;
  if (starts("BM")) return ImageFormat::Bmp;
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return ImageFormat::Tiff;
  return ImageFormat::Unknown;
}

Result<DecodedImage> decode_image_bytes(std::string_view bytes, ImageFormat guess) {
  ImageFormat format = sniff_format(bytes.substr(0, 16));
  if (format == ImageFormat::Unknown) format = guess;
  switch (format) {
    case ImageFormat::Png: return decode_png(bytes);
    case ImageFormat::Jpeg: return decode_jpeg(bytes);
    case ImageFormat::WebP: return decode_webp(bytes);
    case ImageFormat::Unknown: return fail("the image format could not be determined");
    default: return fail(std::string("the image format ") + format_label(format) + " is not supported");
  }
}

Result<DecodedImage> decode_image_file(const fs::path& path) {
  // Non-blocking, so that a FIFO or a device node cannot hold the open; anything but a regular
  // file is refused before the first read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail("cannot open " + path.string() + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    std::string msg = "cannot read " + path.string() + ": " + std::strerror(errno);
    ::close(fd);
    return fail(msg);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(path.string() + " is not a regular file");
  }
  if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // A compressed file never needs more bytes than the decoded pixels may take.
  if (static_cast<std::uint64_t>(st.st_size) > kDecodeMemoryLimit) {
    ::close(fd);
    return fail("the file is too large to decode: " + path.string());
  }
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string msg = "cannot read " + path.string() + ": " + std::strerror(errno);
      ::close(fd);
      return fail(msg);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return decode_image_bytes(bytes, format_from_extension(path));
}

}  // namespace quorvel

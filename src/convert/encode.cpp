#include <png.h>
#include <webp/encode.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "convert/image.hpp"
#include "convert/pdf.hpp"

namespace quorvel {

namespace {

// High byte of a big-endian 16-bit sample, or the 8-bit sample itself.
inline std::uint8_t sample8(const DecodedImage& image, std::size_t index) {
  return image.bit_depth == 16 ? image.pixels[index * 2] : image.pixels[index];
}

// ---- PNG ----

struct PngWriteState {
  const ByteSink* sink;
  char message[256] = {};
};

void png_write_error(png_structp png, png_const_charp msg) {
  auto* state = static_cast<PngWriteState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", msg ? msg : "PNG error");
  png_longjmp(png, 1);
}
void png_write_warning(png_structp, png_const_charp) {}
void png_write_to_sink(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngWriteState*>(png_get_io_ptr(png));
  (*state->sink)(data, length);
}
void png_flush_nothing(png_structp) {}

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
void jpeg_quiet(j_common_ptr, int) {}

// A destination that hands each filled block to the sink, so nothing grows in memory.
struct JpegSinkDest {
  jpeg_destination_mgr mgr;
  const ByteSink* sink;
  JOCTET buffer[64 * 1024];
};

void jpeg_dest_init(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<JpegSinkDest*>(cinfo->dest);
  d->mgr.next_output_byte = d->buffer;
  d->mgr.free_in_buffer = sizeof d->buffer;
}
boolean jpeg_dest_empty(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<JpegSinkDest*>(cinfo->dest);
  (*d->sink)(d->buffer, sizeof d->buffer);
  d->mgr.next_output_byte = d->buffer;
  d->mgr.free_in_buffer = sizeof d->buffer;
  return TRUE;
}
void jpeg_dest_term(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<JpegSinkDest*>(cinfo->dest);
  (*d->sink)(d->buffer, sizeof d->buffer - d->mgr.free_in_buffer);
}

// ---- WebP ----

const char* webp_error_text(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_OK: return "ok";
    case VP8_ENC_ERROR_OUT_OF_MEMORY: return "WebP encoder: out of memory";
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "WebP encoder: out of memory while writing";
    case VP8_ENC_ERROR_NULL_PARAMETER: return "WebP encoder: missing parameter";
    case VP8_ENC_ERROR_INVALID_CONFIGURATION: return "WebP encoder: invalid configuration";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "WebP encoder: image dimensions exceed the 16383 pixel limit";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW: return "WebP encoder: partition 0 overflow";
    case VP8_ENC_ERROR_PARTITION_OVERFLOW: return "WebP encoder: partition overflow";
    case VP8_ENC_ERROR_BAD_WRITE: return "WebP encoder: write failed";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "WebP encoder: file bigger than 4 GiB";
    case VP8_ENC_ERROR_USER_ABORT: return "WebP encoder: aborted";
    case VP8_ENC_ERROR_LAST: break;
  }
  return "WebP encoder: unknown error";
}

int webp_write_to_sink(const std::uint8_t* data, std::size_t size, const WebPPicture* picture) {
  (*static_cast<const ByteSink*>(picture->custom_ptr))(data, size);
  return 1;
}

}  // namespace

DecodedImage to_8bit(const DecodedImage& image) {
  if (image.bit_depth == 8) return image;
  DecodedImage out;
  out.width = image.width;
  out.height = image.height;
  out.layout = image.layout;
  out.bit_depth = 8;
  std::size_t samples = image.pixels.size() / 2;
  out.pixels.resize(samples);
  for (std::size_t i = 0; i < samples; ++i) out.pixels[i] = image.pixels[i * 2];
  return out;
}

DecodedImage to_jpeg_layout(const DecodedImage& image) {
  bool grey = image.layout == PixelLayout::Grey || image.layout == PixelLayout::GreyAlpha;
  PixelLayout target = grey ? PixelLayout::Grey : PixelLayout::Rgb;
  if (image.layout == target && image.bit_depth == 8) return image;
  DecodedImage out;
  out.width = image.width;
  out.height = image.height;
  out.layout = target;
  out.bit_depth = 8;
  const std::size_t in_ch = layout_channels(image.layout);
  const std::size_t out_ch = layout_channels(target);
  const std::size_t pixels = std::size_t(image.width) * image.height;
  out.pixels.resize(pixels * out_ch);
  for (std::size_t p = 0; p < pixels; ++p)
    for (std::size_t c = 0; c < out_ch; ++c) out.pixels[p * out_ch + c] = sample8(image, p * in_ch + c);
  return out;
}

Status encode_png(const DecodedImage& image, const ByteSink& sink) {
  PngWriteState state{&sink};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_write_error, png_write_warning);
  if (!png) return fail("cannot start the PNG encoder");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return fail("cannot start the PNG encoder");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail(state.message);
  }
  png_set_write_fn(png, &state, png_write_to_sink, png_flush_nothing);
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  int color_type = PNG_COLOR_TYPE_RGB_ALPHA;
  switch (image.layout) {
    case PixelLayout::Grey: color_type = PNG_COLOR_TYPE_GRAY; break;
    case PixelLayout::GreyAlpha: color_type = PNG_COLOR_TYPE_GRAY_ALPHA; break;
    case PixelLayout::Rgb: color_type = PNG_COLOR_TYPE_RGB; break;
    case PixelLayout::Rgba: color_type = PNG_COLOR_TYPE_RGB_ALPHA; break;
  }
  png_set_IHDR(png, info, image.width, image.height, image.bit_depth, color_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);  // zlib's fastest deflate
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  const std::size_t stride = image.row_bytes();
  for (std::uint32_t y = 0; y < image.height; ++y)
    png_write_row(png, const_cast<png_bytep>(image.pixels.data() + std::size_t(y) * stride));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return {};
}

namespace {

// Kept apart from encode_jpeg so that nothing with a destructor lives in the frame that
// libjpeg's error exit jumps back into. `row` holds one converted row when the image's layout is
// not one libjpeg takes.
Status compress_jpeg(const DecodedImage& image, const ByteSink& sink, std::uint8_t* row) {
  jpeg_compress_struct cinfo{};
  JpegError err{};
  auto dest = std::make_unique<JpegSinkDest>();
  dest->sink = &sink;
  dest->mgr.init_destination = jpeg_dest_init;
  dest->mgr.empty_output_buffer = jpeg_dest_empty;
  dest->mgr.term_destination = jpeg_dest_term;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_error_exit;
  err.mgr.emit_message = jpeg_quiet;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return fail(err.message);
  }
  jpeg_create_compress(&cinfo);
  cinfo.dest = &dest->mgr;
  // libjpeg keeps sides in JDIMENSION; larger images are refused by its own check.
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  const bool grey = image.layout == PixelLayout::Grey || image.layout == PixelLayout::GreyAlpha;
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 75, TRUE);
  for (int i = 0; i < cinfo.num_components; ++i) {
    cinfo.comp_info[i].h_samp_factor = 1;
    cinfo.comp_info[i].v_samp_factor = 1;
  }
  cinfo.write_JFIF_header = TRUE;
  jpeg_start_compress(&cinfo, TRUE);
  const std::size_t stride = image.row_bytes();
  const std::size_t in_ch = layout_channels(image.layout);
  const std::size_t out_ch = grey ? 1 : 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    const std::size_t y = cinfo.next_scanline;
    JSAMPROW samples = const_cast<JSAMPROW>(image.pixels.data() + y * stride);
    if (row) {
      // As to_jpeg_layout converts, a row at a time.
      const std::size_t first = y * image.width * in_ch;
      for (std::size_t x = 0; x < image.width; ++x)
        for (std::size_t c = 0; c < out_ch; ++c) row[x * out_ch + c] = sample8(image, first + x * in_ch + c);
      samples = row;
    }
    jpeg_write_scanlines(&cinfo, &samples, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return {};
}

}  // namespace

Status encode_jpeg(const DecodedImage& image, const ByteSink& sink) {
  // Other layouts are converted a row at a time: a copy of a large photo would double the memory
  // an estimate holds.
  const bool fits = (image.layout == PixelLayout::Grey || image.layout == PixelLayout::Rgb) && image.bit_depth == 8;
  if (fits) return compress_jpeg(image, sink, nullptr);
  const bool grey = image.layout == PixelLayout::GreyAlpha || image.layout == PixelLayout::Grey;
  PixelBuffer row;
  row.resize(std::size_t(image.width) * (grey ? 1 : 3));
  return compress_jpeg(image, sink, row.data());
}

Status encoder_accepts_size(std::string_view format, std::uint32_t width, std::uint32_t height) {
  if (format == "webp" && (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION))
    return fail(webp_error_text(VP8_ENC_ERROR_BAD_DIMENSION));
  if ((format == "jpeg" || format == "pdf") && (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)) {
    // libjpeg's own sentence, as its encoder would stop with it.
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    err.msg_code = JERR_IMAGE_TOO_BIG;
    err.msg_parm.i[0] = static_cast<int>(JPEG_MAX_DIMENSION);
    char text[JMSG_LENGTH_MAX] = {};
    (*err.format_message)(reinterpret_cast<j_common_ptr>(&cinfo), text);
    return fail(text);
  }
  return {};
}

namespace {

// Fills the picture's 32-bit ARGB words from the image a row at a time, as libwebp's own RGB and
// RGBA imports do for a lossless picture (opaque where the image has no alpha; the high byte of
// 16-bit samples; grey as three equal samples, since WebP has no grey layout).
bool import_argb(const DecodedImage& image, WebPPicture& picture) {
  if (!WebPPictureAlloc(&picture)) return false;
  const std::size_t ch = layout_channels(image.layout);
  const bool grey = image.layout == PixelLayout::Grey || image.layout == PixelLayout::GreyAlpha;
  const bool alpha = image.layout == PixelLayout::GreyAlpha || image.layout == PixelLayout::Rgba;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::size_t first = std::size_t(y) * image.width * ch;
    std::uint32_t* out = picture.argb + std::size_t(y) * picture.argb_stride;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const std::size_t at = first + std::size_t(x) * ch;
      const std::uint32_t r = sample8(image, at);
      const std::uint32_t g = grey ? r : sample8(image, at + 1);
      const std::uint32_t b = grey ? r : sample8(image, at + 2);
      const std::uint32_t a = alpha ? sample8(image, at + ch - 1) : 255u;
      out[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  return true;
}

// Imports the image into a WebP picture and encodes it with `config`. With `release`, the image's
// pixels are let go once the picture holds them: the encoder's own memory is the larger part.
Status encode_webp_with(const DecodedImage& source, const WebPConfig& config, const ByteSink& sink,
                        DecodedImage* release) {
  if (auto ok = encoder_accepts_size("webp", source.width, source.height); !ok) return ok;
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) return fail("WebP encoder: version mismatch");
  picture.use_argb = 1;
  picture.width = static_cast<int>(source.width);
  picture.height = static_cast<int>(source.height);
  picture.writer = webp_write_to_sink;
  picture.custom_ptr = const_cast<ByteSink*>(&sink);
  if (!import_argb(source, picture)) {
    std::string msg = webp_error_text(picture.error_code == VP8_ENC_OK ? VP8_ENC_ERROR_OUT_OF_MEMORY : picture.error_code);
    WebPPictureFree(&picture);
    return fail(msg);
  }
  if (release) release->pixels = {};
  int ok = WebPEncode(&config, &picture);
  std::string msg = ok ? "" : webp_error_text(picture.error_code);
  WebPPictureFree(&picture);
  if (!ok) return fail(msg);
  return {};
}

Status lossless_webp_config(WebPConfig& config) {
  // Lossless at the fastest preset: a 12-megapixel photo takes about 0.7 s instead of 2 s at
  // level 1, for files about 1 % larger.
  if (!WebPConfigInit(&config) || !WebPConfigLosslessPreset(&config, 0)) return fail("WebP encoder: bad configuration");
  config.exact = 1;  // keep the colour of transparent pixels as it is
  return {};
}

}  // namespace

Status encode_webp(const DecodedImage& source, const ByteSink& sink) {
  WebPConfig config;
  if (auto ok = lossless_webp_config(config); !ok) return ok;
  return encode_webp_with(source, config, sink, nullptr);
}

Status encode_webp(DecodedImage&& source, const ByteSink& sink) {
  WebPConfig config;
  if (auto ok = lossless_webp_config(config); !ok) return ok;
  return encode_webp_with(source, config, sink, &source);
}

Status encode_webp_lossy(DecodedImage&& source, int quality, const ByteSink& sink) {
  WebPConfig config;
  // What a browser's canvas gives for "image/webp" with a quality: lossy colour at that quality,
  // the alpha plane kept losslessly.
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(std::clamp(quality, 0, 100))) ||
      !WebPValidateConfig(&config))
    return fail("WebP encoder: bad configuration");
  return encode_webp_with(source, config, sink, &source);
}

Status encode_pdf(const DecodedImage& image, const ByteSink& sink) {
  // The frame before the JPEG names its length, so the JPEG is encoded twice, counted and then
  // written: held whole instead, it would need memory no header can bound.
  auto length = encoded_size(image, "jpeg");
  if (!length) return fail(length.error());
  const bool grey = image.layout == PixelLayout::Grey || image.layout == PixelLayout::GreyAlpha;
  const PdfFrame frame = pdf_page_frame(image.width, image.height, *length, grey ? PdfColour::Grey : PdfColour::Rgb);
  auto text = [&sink](const std::string& part) {
    sink(reinterpret_cast<const std::uint8_t*>(part.data()), part.size());
  };
  text(frame.before_jpeg);
  std::uint64_t written = 0;
  Status jpeg = encode_jpeg(image, [&](const std::uint8_t* data, std::size_t size) {
    written += size;
    sink(data, size);
  });
  if (!jpeg) return jpeg;
  if (written != *length) return fail("the JPEG encoding changed between its two passes");
  text(frame.after_jpeg);
  return {};
}

std::uint64_t png_encoded_bound(std::uint32_t width, std::uint32_t height, PixelLayout layout, int bit_depth) {
  // Each row's filtered bytes and filter byte, deflated at worst into stored blocks (zlib's
  // deflateBound for a 32 KiB window; libpng narrows the window for images under 16 KiB, where
  // zlib's general bound applies), split into IDAT chunks of 8 KiB, then the signature, IHDR and IEND.
  const std::uint64_t row = std::uint64_t(width) * static_cast<std::uint64_t>(layout_channels(layout)) *
                            static_cast<std::uint64_t>(bit_depth / 8);
  const std::uint64_t raw = (row + 1) * height;
  std::uint64_t deflated = raw + (raw >> 12) + (raw >> 14) + (raw >> 25) + 7 + 6;
  if (raw < 65536) deflated += ((raw + 7) >> 3) + ((raw + 63) >> 6) + 5;
  return 8 + 25 + 12 + deflated + 12 * ((deflated + 8191) / 8192);
}

namespace {

Result<std::string> encode_to_string(const DecodedImage& image, std::string_view format) {
  std::string out;
  ByteSink sink = [&](const std::uint8_t* data, std::size_t size) {
    out.append(reinterpret_cast<const char*>(data), size);
  };
  Status status;
  if (format == "png") {
    status = encode_png(image, sink);
  } else if (format == "jpeg") {
    status = encode_jpeg(image, sink);
  } else if (format == "webp") {
    status = encode_webp(image, sink);
  } else if (format == "pdf") {
    status = encode_pdf(image, sink);
  } else {
    return fail("unknown format");
  }
  if (!status) return fail(status.error());
  return out;
}

}  // namespace

Result<std::string> encode_image(const DecodedImage& image, std::string_view format) {
  return encode_to_string(image, format);
}

Result<std::uint64_t> encoded_size(const DecodedImage& image, std::string_view format) {
  if (format == "pdf") {
    // The PDF wraps a JPEG: its length is the JPEG's plus a fixed frame that depends only on
    // the numbers written into it.
    auto jpeg = encoded_size(image, "jpeg");
    if (!jpeg) return jpeg;
    bool grey = image.layout == PixelLayout::Grey || image.layout == PixelLayout::GreyAlpha;
    return pdf_page_size(image.width, image.height, *jpeg, grey ? PdfColour::Grey : PdfColour::Rgb);
  }
  std::uint64_t total = 0;
  ByteSink counter = [&](const std::uint8_t*, std::size_t size) { total += size; };
  Status status;
  if (format == "png")
    status = encode_png(image, counter);
  else if (format == "jpeg")
    status = encode_jpeg(image, counter);
  else if (format == "webp")
    status = encode_webp(image, counter);
  else
    return fail("unknown format");
  if (!status) return fail(status.error());
  return total;
}

}  // namespace quorvel

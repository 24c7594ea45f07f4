#include <png.h>
#include <webp/decode.h>

#include <algorithm>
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
#include "convert/image_input.hpp"
#include "convert/saturating.hpp"
#include "convert/structure.hpp"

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

// Decoding limits are about memory and work, in bytes: the pixels, the working memory a decoder
// needs beside them, and a fixed cost for every row visit of libpng, whose per-row work costs
// about what 50 bytes of plain pixels cost. A narrow image with millions of rows is otherwise
// cheap in pixels and slow to walk.
constexpr std::uint64_t kPngRowVisitCost = 64;

struct DecodeCost {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t bytes_per_pixel = 0;  // the pixels and working memory kept for each of them
  std::uint64_t per_row = 0;          // work and memory for each row, beside its pixels
  std::uint64_t per_column = 0;       // row buffers: memory for each pixel of a row's width
  std::uint64_t extra = 0;            // working memory beside the pixels, data read whole
};

// All of it, or 2^64 - 1 when that does not fit in 64 bits.
std::uint64_t cost_bytes(const DecodeCost& c) {
  const std::uint64_t row = saturating_add(saturating_mul(c.width, c.bytes_per_pixel), c.per_row);
  return saturating_add(saturating_add(saturating_mul(row, c.height), saturating_mul(c.width, c.per_column)), c.extra);
}

// For an image whose pixels alone would fit: what pushes it over is the whole-image coefficient
// store that progressive decoding keeps (a baseline file of the same size decodes).
std::string too_large_progressive(std::uint64_t width, std::uint64_t height) {
  return "the image is too large: progressive decoding of " + std::to_string(width) + " x " +
         std::to_string(height) + " pixels needs more than the 512 MiB memory limit";
}

Status check_cost(const DecodeCost& c) {
  if (c.width == 0 || c.height == 0) return fail("the image has no pixels");
  if (cost_bytes(c) > kImageMemoryLimit) return fail(too_large_sentence(c.width, c.height));
  return {};
}

// A few hundred bytes of arithmetic-coded JPEG or of WebP can declare a flat frame of hundreds of
// megapixels, which then takes seconds of work a megapixel to decode and encode again. A file
// may declare 16 Mi pixels whatever its size, and beyond that 16384 for each of its bytes: more
// than deflate's densest PNG (8 pixels a byte 1032 times over) and Huffman-coded JPEG (256) ever
// reach, so what such files hold is always read, and no file costs more than a few milliseconds
// of work for each of its bytes.
constexpr std::uint64_t kPixelsAnyFileMayDeclare = 16ull << 20;
constexpr std::uint64_t kPixelsPerInputByte = 16384;

std::string data_too_short(ImageFormat format, std::uint64_t width, std::uint64_t height) {
  return std::string("the ") + format_label(format) + " data is too short for an image of " + std::to_string(width) +
         " x " + std::to_string(height) + " pixels";
}

Status check_work(ImageFormat format, std::uint64_t width, std::uint64_t height, std::uint64_t input_bytes) {
  const std::uint64_t most = saturating_add(kPixelsAnyFileMayDeclare, saturating_mul(kPixelsPerInputByte, input_bytes));
  if (saturating_mul(width, height) > most) return fail(data_too_short(format, width, height));
  return {};
}

// ---- PNG ----

struct PngErrorState {
  char message[256] = {};
};

void png_error_handler(png_structp png, png_const_charp msg) {
  auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", msg ? msg : "PNG error");
  png_longjmp(png, 1);
}

void png_warning_handler(png_structp, png_const_charp) {}

void png_read_from_input(png_structp png, png_bytep out, png_size_t length) {
  auto* in = static_cast<ImageInput*>(png_get_io_ptr(png));
  if (in->read(out, length) != length)
    png_error(png, in->error().empty() ? "unexpected end of PNG data" : in->error().c_str());
}

// Why a PNG with this header is refused before decoding, or "" when it may be decoded. The
// checks need nothing but the header and the chunk walk, so a refusal costs no pixel work.
std::string png_header_refusal(png_structp png, png_infop info, const PngChunkTotals& chunks,
                               std::uint64_t input_bytes, const HeaderCheck& check) {
  const std::uint32_t width = png_get_image_width(png, info);
  const std::uint32_t height = png_get_image_height(png, info);
  const int color_type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  // libpng allocates its row buffers in png_read_update_info: the size the decoded pixels will
  // have is checked before that. tRNS adds an alpha channel; palettes and low depths become 8-bit.
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  std::uint64_t channels = color_type == PNG_COLOR_TYPE_GRAY         ? 1
                           : color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                           : color_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                     : 3;
  if (trns &&
      (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_RGB || color_type == PNG_COLOR_TYPE_PALETTE))
    ++channels;
  const std::uint64_t sample = depth == 16 ? 2 : 1;
  // libpng keeps the row being read and the one before it, each as wide as a decoded row.
  const DecodeCost cost{width,
                        height,
                        channels * sample,
                        kPngRowVisitCost * png_passes_with_pixels(width, interlaced),
                        3 * channels * sample,
                        0};
  if (auto ok = check_cost(cost); !ok) return ok.error();
  if (!chunks.reaches_end) return "unexpected end of PNG data";
  const unsigned bits_per_pixel = static_cast<unsigned>(png_get_channels(png, info)) * static_cast<unsigned>(depth);
  if (chunks.idat_bytes * kDeflateMaxExpansion < png_filtered_bytes(width, height, bits_per_pixel, interlaced))
    return "Not enough image data";
  if (auto ok = check_work(ImageFormat::Png, width, height, input_bytes); !ok) return ok.error();
  if (check) {
    static constexpr PixelLayout kLayouts[] = {PixelLayout::Grey, PixelLayout::GreyAlpha, PixelLayout::Rgb,
                                               PixelLayout::Rgba};
    const ImageHeader header{width, height, kLayouts[channels - 1], static_cast<std::uint8_t>(sample * 8),
                             cost_bytes(cost)};
    if (auto ok = check(header); !ok) return ok.error();
  }
  return {};
}

Result<DecodedImage> decode_png(ImageInput& in, const HeaderCheck& check) {
  const PngChunkTotals chunks = walk_png_chunks(in);
  in.seek(0);
  PngErrorState err;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &err, png_error_handler, png_warning_handler);
  if (!png) return fail("cannot start the PNG decoder");
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return fail("cannot start the PNG decoder");
  }
  DecodedImage image;
  std::string refusal;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return fail(refusal.empty() ? std::string(err.message) : refusal);
  }
  png_set_read_fn(png, &in, png_read_from_input);
  // The format allows sides up to 2^31-1; memory and work are what is limited, checked below.
  png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
  // Only the pixels are read. Every ancillary chunk but tRNS (text, profiles, histograms, ...) is
  // skipped unread: libpng would otherwise inflate and keep each compressed text chunk (up to
  // 8 MB apiece, a thousand of them), which no header declares and nothing here uses. None is
  // kept in the chunk cache either.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_chunk_cache_max(png, 1);
  png_read_info(png, info);
  // png_error jumps away: nothing with a destructor may be alive in the scope it leaves.
  refusal = png_header_refusal(png, info, chunks, in.size(), check);
  if (!refusal.empty()) png_error(png, "refused");

  const int color_type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (color_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color_type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  const int passes = png_set_interlace_handling(png);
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
  if (png_get_rowbytes(png, info) != image.row_bytes()) {
    refusal = "unexpected PNG row layout";
    png_error(png, "unexpected PNG row layout");
  }
  image.pixels.resize(image.row_bytes() * image.height);
  // Row by row, as libpng's own loop does, without a table of row pointers as long as the image.
  for (int pass = 0; pass < passes; ++pass)
    for (std::uint32_t y = 0; y < image.height; ++y)
      png_read_row(png, image.pixels.data() + std::size_t(y) * image.row_bytes(), nullptr);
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

// libjpeg reads through this source: a window of the input at a time, skipped segments are
// never read, and the end of the data is the warning that refuses the file.
struct JpegInputSource {
  jpeg_source_mgr mgr;
  ImageInput* in;
  std::string* refusal;
};

void jpeg_source_init(j_decompress_ptr) {}
void jpeg_source_term(j_decompress_ptr) {}

boolean jpeg_source_fill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegInputSource*>(cinfo->src);
  std::string_view at_hand = src->in->peek();
  if (at_hand.empty()) {
    if (!src->in->error().empty()) {
      *src->refusal = src->in->error();
      ERREXIT(cinfo, JERR_FILE_READ);
    }
    // As libjpeg's own sources do: warn, then hand over an end marker.
    static const JOCTET end_marker[2] = {0xFF, JPEG_EOI};
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->mgr.next_input_byte = end_marker;
    src->mgr.bytes_in_buffer = 2;
    return TRUE;
  }
  src->mgr.next_input_byte = reinterpret_cast<const JOCTET*>(at_hand.data());
  src->mgr.bytes_in_buffer = at_hand.size();
  src->in->advance(at_hand.size());
  return TRUE;
}

void jpeg_source_skip(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<JpegInputSource*>(cinfo->src);
  if (count <= 0) return;
  const auto n = static_cast<std::size_t>(count);
  if (n <= src->mgr.bytes_in_buffer) {
    src->mgr.next_input_byte += n;
    src->mgr.bytes_in_buffer -= n;
    return;
  }
  src->in->advance(n - src->mgr.bytes_in_buffer);
  src->mgr.bytes_in_buffer = 0;
}

// A progressive (or otherwise multi-scan) JPEG is decoded into coefficient arrays for the whole
// image first: 64 coefficients of 2 bytes for every block of every component.
std::uint64_t jpeg_coefficient_bytes(j_decompress_ptr cinfo) {
  if (!jpeg_has_multiple_scans(cinfo)) return 0;
  std::uint64_t total = 0;
  for (int c = 0; c < cinfo->num_components; ++c) {
    const jpeg_component_info& comp = cinfo->comp_info[c];
    auto round_up = [](std::uint64_t v, std::uint64_t m) { return m == 0 ? v : (v + m - 1) / m * m; };
    total += round_up(comp.width_in_blocks, static_cast<std::uint64_t>(comp.h_samp_factor)) *
             round_up(comp.height_in_blocks, static_cast<std::uint64_t>(comp.v_samp_factor)) * DCTSIZE2 *
             sizeof(JCOEF);
  }
  return total;
}

// What decoding a JPEG costs is its work, not its data: every scan is a pass over the blocks of its
// components, whatever its data holds. Arithmetic coding spends next to nothing on a block the
// coder predicts well (a flat 48 MP frame takes a few hundred bytes, a detailed one a few KiB once
// its data runs out, since missing data decodes as zeros), so the data cannot bound the work;
// the passes are bounded instead. Encoders write about six passes per component (ten scans in
// all): a file is refused as it reaches a scan past 32 passes over its blocks, or past three
// passes over the most blocks a frame within the memory limit has (a progressive frame, which
// keeps 128 bytes of coefficients a block, has a third of those at most: six passes over it fit).
constexpr std::uint64_t kJpegMaxPassesPerBlock = 32;
constexpr std::uint64_t kJpegStripBytesPerSample = 16;
constexpr std::uint64_t kJpegMaxBlockVisits = 3 * (kImageMemoryLimit / DCTSIZE2);

struct JpegScanBudget {
  jpeg_progress_mgr mgr;
  std::string* refusal;
  int scan = 0;
  std::uint64_t block_visits = 0;
  std::uint64_t blocks = 0;  // of the frame, all components
};

// Why scans that pass over `visits` blocks of a frame of `blocks` are too much work, or "".
std::string jpeg_scan_work_refusal(j_decompress_ptr cinfo, std::uint64_t visits, std::uint64_t blocks) {
  if (visits > blocks * kJpegMaxPassesPerBlock)
    return "the JPEG has too many scans: decoding it would pass over its image more than " +
           std::to_string(kJpegMaxPassesPerBlock) + " times";
  if (visits > kJpegMaxBlockVisits)
    return "the JPEG has too many scans for an image of " + std::to_string(cinfo->image_width) + " x " +
           std::to_string(cinfo->image_height) +
           " pixels: decoding them would take more work than the 512 MiB memory limit allows an image";
  return {};
}

// Counts the scans' work as libjpeg reaches each of them: the files whose scans the layout walk
// could not follow are held to the same budget.
void jpeg_count_scan_work(j_common_ptr common) {
  if (common->is_decompressor == FALSE) return;
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  auto* budget = reinterpret_cast<JpegScanBudget*>(cinfo->progress);
  if (cinfo->input_scan_number == budget->scan) return;
  budget->scan = cinfo->input_scan_number;
  for (int i = 0; i < cinfo->comps_in_scan; ++i) {
    const jpeg_component_info* comp = cinfo->cur_comp_info[i];
    budget->block_visits += std::uint64_t(comp->width_in_blocks) * comp->height_in_blocks;
  }
  if (std::string why = jpeg_scan_work_refusal(cinfo, budget->block_visits, budget->blocks); !why.empty()) {
    *budget->refusal = std::move(why);
    ERREXIT(cinfo, JERR_BAD_PROGRESSION);
  }
}

// The blocks the file's scans pass over, from its layout, before anything is decoded.
std::uint64_t jpeg_layout_block_visits(j_decompress_ptr cinfo, ImageInput& in, std::uint64_t blocks) {
  const std::uint64_t stop_after = std::min(blocks * kJpegMaxPassesPerBlock, kJpegMaxBlockVisits);
  const std::uint64_t visits = jpeg_scan_block_visits(
      in,
      [cinfo](int id) -> std::uint64_t {
        for (int c = 0; c < cinfo->num_components; ++c)
          if (cinfo->comp_info[c].component_id == id)
            return std::uint64_t(cinfo->comp_info[c].width_in_blocks) * cinfo->comp_info[c].height_in_blocks;
        return 0;
      },
      stop_after);
  return visits;
}

// The most blocks of 8 x 8 samples that `input_bytes` of Huffman-coded file can code. Huffman codes
// are a bit long at least: a sequential scan spends one on a block's DC difference and one on its
// end (or on 63 more coefficients), and a progressive file's first DC scan one on every block.
// With less data the file is damaged, which libjpeg notices only when the data runs out, after the
// whole image has been set up: such a file is refused from its header. (Arithmetic coding has no
// such floor; its work is bounded by the scan budget above.)
std::uint64_t jpeg_huffman_most_blocks(j_decompress_ptr cinfo, std::uint64_t input_bytes) {
  return input_bytes * 8 / (cinfo->progressive_mode ? 1 : 2);
}

// The least reduction of 1/2, 1/4 or 1/8 of the sides at which decoding takes at most `fit_bytes`
// (1/8 when none does), or none when the whole image fits or `fit_bytes` is 0. Sets libjpeg's
// scale and output size, and returns what decoding then holds.
std::uint64_t jpeg_reduce_to_fit(j_decompress_ptr cinfo, const DecodeCost& whole, std::uint64_t fit_bytes) {
  std::uint64_t bytes = cost_bytes(whole);
  if (fit_bytes == 0 || bytes <= fit_bytes) return bytes;
  for (unsigned denom : {2u, 4u, 8u}) {
    cinfo->scale_num = 1;
    cinfo->scale_denom = denom;
    jpeg_calc_output_dimensions(cinfo);
    // The strips are still counted at the whole width, the coefficients of a progressive file
    // are kept whole.
    const DecodeCost reduced{cinfo->output_width, cinfo->output_height, whole.bytes_per_pixel, 0, 0,
                             saturating_add(whole.extra, saturating_mul(whole.width, whole.per_column))};
    bytes = cost_bytes(reduced);
    if (bytes <= fit_bytes) break;
  }
  return bytes;
}

Result<DecodedImage> decode_jpeg(ImageInput& in, const HeaderCheck& check, std::uint64_t fit_bytes) {
  // A file without its end marker is refused anyway, once every row has been decoded: look first.
  // (Without the start marker, libjpeg's own first check refuses the file at once.)
  unsigned char start[2] = {};
  const bool starts_like_jpeg = in.read(start, 2) == 2 && start[0] == 0xFF && start[1] == 0xD8;
  if (starts_like_jpeg && !jpeg_reaches_end_marker(in)) {
    if (!in.error().empty()) return fail(in.error());
    return fail("Premature end of JPEG file");
  }
  in.seek(0);
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_error_exit;
  err.mgr.emit_message = jpeg_warning;
  DecodedImage image;
  PixelBuffer cmyk_row;
  std::string refusal;
  JpegInputSource source{};
  JpegScanBudget scans{};
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return fail(refusal.empty() ? std::string(err.message) : refusal);
  }
  jpeg_create_decompress(&cinfo);
  source.mgr.init_source = jpeg_source_init;
  source.mgr.fill_input_buffer = jpeg_source_fill;
  source.mgr.skip_input_data = jpeg_source_skip;
  source.mgr.resync_to_restart = jpeg_resync_to_restart;
  source.mgr.term_source = jpeg_source_term;
  source.in = &in;
  source.refusal = &refusal;
  cinfo.src = &source.mgr;
  jpeg_read_header(&cinfo, TRUE);
  const bool grey = cinfo.num_components == 1;
  // libjpeg turns YCCK into CMYK itself; CMYK to RGB is done here.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  {
    std::uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
      blocks += std::uint64_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    const std::uint64_t coefficients = jpeg_coefficient_bytes(&cinfo);
    // Besides the pixels and any coefficients, libjpeg keeps strips of a few block rows of every
    // component (a dozen bytes a sample of the width, measured), and CMYK a row of its own.
    DecodeCost cost{cinfo.image_width,
                    cinfo.image_height,
                    grey ? 1u : 3u,
                    0,
                    kJpegStripBytesPerSample * static_cast<std::uint64_t>(cinfo.num_components) + (cmyk ? 4 : 0),
                    coefficients};
    Status ok = check_cost(cost);
    if (!ok && coefficients > 0) {
      DecodeCost pixels_only = cost;
      pixels_only.extra = 0;
      if (check_cost(pixels_only)) ok = fail(too_large_progressive(cinfo.image_width, cinfo.image_height));
    }
    if (ok && !cinfo.arith_code && blocks > jpeg_huffman_most_blocks(&cinfo, in.size()))
      ok = fail(data_too_short(ImageFormat::Jpeg, cinfo.image_width, cinfo.image_height));
    if (ok) ok = check_work(ImageFormat::Jpeg, cinfo.image_width, cinfo.image_height, in.size());
    // Scans past the work budget are refused from the layout: before any of them is decoded.
    if (ok && jpeg_has_multiple_scans(&cinfo)) {
      ImageInput ahead = in.second_reader();  // libjpeg still reads from `in`'s window
      const std::uint64_t visits = jpeg_layout_block_visits(&cinfo, ahead, blocks);
      if (!ahead.error().empty()) ok = fail(ahead.error());
      else if (std::string why = jpeg_scan_work_refusal(&cinfo, visits, blocks); !why.empty()) ok = fail(why);
    }
    if (ok) {
      const std::uint64_t decode_bytes = jpeg_reduce_to_fit(&cinfo, cost, fit_bytes);
      const bool reduced = cinfo.scale_denom > 1;
      if (check)
        ok = check(ImageHeader{reduced ? cinfo.output_width : cinfo.image_width,
                               reduced ? cinfo.output_height : cinfo.image_height,
                               grey ? PixelLayout::Grey : PixelLayout::Rgb, 8, decode_bytes});
    }
    if (!ok) {
      refusal = ok.error();
      jpeg_destroy_decompress(&cinfo);
      return fail(refusal);
    }
    scans.mgr.progress_monitor = jpeg_count_scan_work;
    scans.refusal = &refusal;
    scans.blocks = blocks;
    cinfo.progress = &scans.mgr;
    // libjpeg's own allocations stay within what is left; beyond it, it stops with an error.
    cinfo.mem->max_memory_to_use =
        static_cast<long>(kImageMemoryLimit - std::uint64_t(cinfo.image_width) * cinfo.image_height * (grey ? 1 : 3));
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

// Eight times the densest real encodings (lossless noise with alpha), and room for an ICC
// profile and an alpha chunk's headers.
constexpr std::uint64_t kWebpMaxBytesPerPixel = 32;
constexpr std::uint64_t kWebpMetadataAllowance = 16ull << 20;
// The decoders' row caches: 16 rows of 32-bit words, twice, in the lossless one (measured: about
// 130 bytes for each pixel of the width in either).
constexpr std::uint64_t kWebpCacheBytesPerColumn = 160;

Result<DecodedImage> decode_webp(ImageInput& in, const HeaderCheck& check) {
  // The headers sit in the first bytes (an extended file's canvas header among them).
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), 64 * 1024)), '\0');
  head.resize(in.read(head.data(), head.size()));
  if (!in.error().empty()) return fail(in.error());
  const auto* data = reinterpret_cast<const std::uint8_t*>(head.data());
  WebPBitstreamFeatures features{};
  VP8StatusCode status = WebPGetFeatures(data, head.size(), &features);
  if (status != VP8_STATUS_OK) return fail(webp_status_text(status));
  if (features.has_animation) return fail("animated WebP images are not supported");
  // A RIFF container longer than the file was cut short: refused before decoding what is there.
  if (head.size() >= 8 && head.compare(0, 4, "RIFF") == 0) {
    const std::uint64_t riff = std::uint64_t(data[4]) | std::uint64_t(data[5]) << 8 | std::uint64_t(data[6]) << 16 |
                               std::uint64_t(data[7]) << 24;
    if (riff + 8 > in.size()) return fail(webp_status_text(VP8_STATUS_NOT_ENOUGH_DATA));
  }
  DecodedImage image;
  image.width = static_cast<std::uint32_t>(features.width);
  image.height = static_cast<std::uint32_t>(features.height);
  image.layout = features.has_alpha ? PixelLayout::Rgba : PixelLayout::Rgb;
  // libwebp decodes from memory, so the data is read whole, but only up to the end of the image
  // chunk, and only as much as an image of this size can use: its densest encodings take about
  // 4 bytes a pixel, and metadata before the image a few MiB.
  const std::uint64_t data_end = webp_image_data_end(in);
  // Besides the output and the data, the lossless decoder holds a 32-bit word per pixel, and the
  // lossy one an alpha plane of a byte per pixel, decoded through such words unless it is plain
  // enough for bytes (5.2 bytes a pixel in all, measured); both keep a few dozen rows of caches.
  // All of it counts against the limit, checked from the header before anything is decoded.
  const std::uint64_t lossless = 4, lossy = features.has_alpha ? 6 : 0;
  const std::uint64_t working = features.format == 2   ? lossless
                                : features.format == 1 ? lossy
                                                       : std::max(lossless, lossy);  // not known yet
  const DecodeCost cost{image.width, image.height, layout_channels(image.layout) + working, 0, kWebpCacheBytesPerColumn,
                        data_end};
  if (auto ok = check_cost(cost); !ok) return fail(ok.error());
  if (data_end > kWebpMaxBytesPerPixel * std::uint64_t(image.width) * image.height + kWebpMetadataAllowance)
    return fail("the WebP data is larger than an image of " + std::to_string(image.width) + " x " +
                std::to_string(image.height) + " pixels can use");
  if (check) {
    if (auto ok = check(ImageHeader{image.width, image.height, image.layout, 8, cost_bytes(cost)}); !ok)
      return fail(ok.error());
  }
  std::string bytes(static_cast<std::size_t>(data_end), '\0');
  in.seek(0);
  bytes.resize(in.read(bytes.data(), bytes.size()));
  if (!in.error().empty()) return fail(in.error());
  if (bytes.size() >= 8 && bytes.compare(0, 4, "RIFF") == 0) {
    // Chunks after the image are left out: the container is made to end where the data read does.
    const std::uint64_t riff = bytes.size() - 8;
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>(riff >> (8 * i));
  }
  image.pixels.resize(image.row_bytes() * image.height);
  const auto* encoded = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const int stride = static_cast<int>(image.row_bytes());
  std::uint8_t* out =
      features.has_alpha ? WebPDecodeRGBAInto(encoded, bytes.size(), image.pixels.data(), image.pixels.size(), stride)
                         : WebPDecodeRGBInto(encoded, bytes.size(), image.pixels.data(), image.pixels.size(), stride);
  if (!out) return fail("WebP decoder: corrupt or truncated image");
  return image;
}

Result<DecodedImage> decode_input(ImageInput& in, ImageFormat guess, const HeaderCheck& check,
                                  std::uint64_t fit_bytes = 0) {
  char head[16] = {};
  const std::size_t got = in.read(head, sizeof head);
  in.seek(0);
  if (!in.error().empty()) return fail(in.error());
  ImageFormat format = sniff_format(std::string_view(head, got));
  if (format == ImageFormat::Unknown) format = guess;
  switch (format) {
    case ImageFormat::Png: return decode_png(in, check);
    case ImageFormat::Jpeg: return decode_jpeg(in, check, fit_bytes);
    case ImageFormat::WebP: return decode_webp(in, check);
    case ImageFormat::Unknown: return fail("the image format could not be determined");
    default: return fail(std::string("the image format ") + format_label(format) + " is not supported");
  }
}

}  // namespace

std::string too_large_sentence(std::uint64_t width, std::uint64_t height, std::uint64_t limit) {
  return "the image is too large: " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels need more than the " + std::to_string(limit >> 20) + " MiB memory limit";
}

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

Result<DecodedImage> decode_image_bytes(std::string_view bytes, ImageFormat guess, const HeaderCheck& check) {
  ImageInput in = ImageInput::from_memory(bytes);
  return decode_input(in, guess, check);
}

namespace {

Result<DecodedImage> decode_file(const fs::path& path, const HeaderCheck& check, std::uint64_t fit_bytes) {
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
  if (static_cast<std::uint64_t>(st.st_size) > kImageMemoryLimit) {
    ::close(fd);
    return fail("the file is too large to decode: " + path.string());
  }
  // The file is read through a window as the decoder asks for it, never held whole.
  ImageInput in = ImageInput::from_file(fd, static_cast<std::uint64_t>(st.st_size), path.string());
  auto image = decode_input(in, format_from_extension(path), check, fit_bytes);
  ::close(fd);
  return image;
}

}  // namespace

Result<DecodedImage> decode_image_file(const fs::path& path, const HeaderCheck& check) {
  return decode_file(path, check, 0);
}

Result<DecodedImage> decode_image_file_reduced(const fs::path& path, std::uint64_t fit_bytes,
                                               const HeaderCheck& check) {
  return decode_file(path, check, fit_bytes);
}

}  // namespace quorvel

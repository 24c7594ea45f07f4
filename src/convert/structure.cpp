/*
 * Reads just enough of a PNG, JPEG or WebP file through ImageInput to judge its layout. For PNG it
 * gives chunk totals and the filtered size its header implies; for JPEG, whether the markers reach
 * the end and how many blocks the scans name; for WebP, where the image data ends. The JPEG walks
 * share skip_to_marker_prefix and next_non_fill, which step through whatever window peek returns,
 * so no file is read whole. Each walk seeks first and leaves `in` moved.
 */
#include "convert/structure.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace quorvel {

namespace {

// A big-endian 32-bit value, the form PNG chunk lengths take.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

struct Adam7Pass {
  std::uint32_t x0, dx, y0, dy;
};
// Each pass's first column and column step, then its first row and row step.
constexpr Adam7Pass kAdam7[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                 {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};

std::uint64_t pass_span(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
  // Counts the positions start, start + step, ... below size: size 10, start 4, step 8 gives 1,
  // and a start at or past size gives 0.
  return size > start ? (std::uint64_t(size) - start + step - 1) / step : 0;
}

// Moves past the next byte that is not 0xFF; -1 at the end.
int next_non_fill(ImageInput& in) {
  for (;;) {
    std::string_view at_hand = in.peek();
    if (at_hand.empty()) return -1;
    std::size_t i = 0;
    while (i < at_hand.size() && static_cast<unsigned char>(at_hand[i]) == 0xFF) ++i;
    // A byte other than 0xFF in this window is the marker code, so it is consumed; otherwise the
    // whole window was fill and the next one is examined.
    if (i < at_hand.size()) {
      in.advance(i + 1);
      return static_cast<unsigned char>(at_hand[i]);
    }
    in.advance(i);
  }
}

// Moves just past the next 0xFF; false when none is left.
bool skip_to_marker_prefix(ImageInput& in) {
  for (;;) {
    std::string_view at_hand = in.peek();
    if (at_hand.empty()) return false;
    if (const void* hit = std::memchr(at_hand.data(), 0xFF, at_hand.size())) {
      in.advance(static_cast<std::size_t>(static_cast<const char*>(hit) - at_hand.data()) + 1);
      return true;
    }
    in.advance(at_hand.size());
  }
}

}  // namespace

PngChunkTotals walk_png_chunks(ImageInput& in) {
  PngChunkTotals totals;
  // Skips the 8-byte signature; each chunk then opens with a 4-byte length and a 4-byte type.
  in.seek(8);
  unsigned char header[8];
  while (in.read(header, sizeof header) == sizeof header) {
    const std::uint64_t length = be32(header);
    if (std::memcmp(header + 4, "IEND", 4) == 0) {
      totals.reaches_end = true;
      break;
    }
    // An IDAT's declared length counts even when its data runs past the file's end.
    if (std::memcmp(header + 4, "IDAT", 4) == 0) totals.idat_bytes += length;
    if (length + 4 > in.size() - in.position()) break;  // data and CRC run past the end
    in.advance(length + 4);
  }
  return totals;
}

unsigned png_passes_with_pixels(std::uint32_t width, bool interlaced) {
  if (!interlaced) return 1;
  unsigned passes = 0;
  // A pass counts when its columns hold any pixel at this width: width 1 keeps only the four
  // passes that start at column 0.
  for (const auto& p : kAdam7) passes += pass_span(width, p.x0, p.dx) > 0 ? 1 : 0;
  return passes;
}

std::uint64_t png_filtered_bytes(std::uint32_t width, std::uint32_t height, unsigned bits_per_pixel, bool interlaced) {
  auto rows = [&](std::uint64_t w, std::uint64_t h) -> std::uint64_t {
    // A row is one filter-type byte plus its bits rounded up to whole bytes, and a pass empty in
    // either direction adds nothing. For 10 x 2 at 24 bits: 2 x (1 + 30) = 62.
    return w == 0 || h == 0 ? 0 : h * (1 + (w * bits_per_pixel + 7) / 8);
  };
  if (!interlaced) return rows(width, height);
  std::uint64_t total = 0;
  for (const auto& p : kAdam7) total += rows(pass_span(width, p.x0, p.dx), pass_span(height, p.y0, p.dy));
  return total;
}

bool jpeg_reaches_end_marker(ImageInput& in) {
  // Most files end with the marker: nothing to walk.
  if (in.size() >= 4) {
    unsigned char tail[2] = {};
    in.seek(in.size() - 2);
    // A trailing end marker settles the answer without a walk.
    if (in.read(tail, 2) == 2 && tail[0] == 0xFF && tail[1] == 0xD9) return true;
  }
  in.seek(2);  // past the start-of-image marker
  for (;;) {
    // Between segments a decoder skips stray bytes up to the next 0xFF; inside entropy-coded data
    // every 0xFF is a stuffed zero, a restart marker or the marker that ends the data.
    if (!skip_to_marker_prefix(in)) return false;
    const int marker = next_non_fill(in);
    if (marker < 0) return false;
    if (marker == 0xD9) return true;
    // Stuffed zeros, TEM, a repeated start-of-image and restart markers carry no length, so the
    // scan moves on to the next 0xFF.
    if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    unsigned char length_bytes[2];
    if (in.read(length_bytes, 2) != 2) return false;
    // The length counts its own two bytes, hence length - 2 to skip. A start-of-scan header is
    // skipped like any other segment, and skip_to_marker_prefix then crosses its entropy-coded
    // data.
    const std::uint64_t length = (std::uint64_t(length_bytes[0]) << 8) | length_bytes[1];
    if (length < 2) return true;  // a bogus length: the decoder's own error says so
    // A segment that runs past the file cannot reach the end marker.
    if (length - 2 > in.size() - in.position()) return false;
    in.advance(length - 2);
  }
}

std::uint64_t jpeg_scan_block_visits(ImageInput& in, const std::function<std::uint64_t(int component_id)>& blocks_of,
                                     std::uint64_t stop_after) {
  std::uint64_t visits = 0;
  in.seek(2);  // past the start-of-image marker
  // The total is checked only before each segment, so the result may end above stop_after; that is
  // enough to show it passed.
  while (visits <= stop_after && skip_to_marker_prefix(in)) {
    const int marker = next_non_fill(in);
    if (marker < 0 || marker == 0xD9) break;
    if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    unsigned char length_bytes[2];
    if (in.read(length_bytes, 2) != 2) break;
    const std::uint64_t length = (std::uint64_t(length_bytes[0]) << 8) | length_bytes[1];
    if (length < 2 || length - 2 > in.size() - in.position()) break;  // the decoder's own error says so
    const std::uint64_t segment_end = in.position() + (length - 2);
    if (marker == 0xDA) {
      unsigned char count = 0;
      if (length >= 3 && in.read(&count, 1) == 1) {
        // Each component takes two bytes, its id and its table selectors. The segment_end bound
        // stops a count larger than the header holds.
        for (unsigned i = 0; i < count && in.position() + 2 <= segment_end; ++i) {
          unsigned char selector[2];
          if (in.read(selector, 2) != 2) break;
          visits += blocks_of(selector[0]);
        }
      }
    }
    // Leaves the header whatever was read from it, so the entropy-coded data after it is scanned
    // next.
    in.seek(segment_end);
  }
  return visits;
}

std::uint64_t webp_image_data_end(ImageInput& in) {
  unsigned char header[12];
  in.seek(0);
  // Without the RIFF and WEBP tags, the whole file counts as image data.
  if (in.read(header, sizeof header) != sizeof header || std::memcmp(header, "RIFF", 4) != 0 ||
      std::memcmp(header + 8, "WEBP", 4) != 0)
    return in.size();
  const std::uint64_t riff_size = std::uint64_t(header[4]) | std::uint64_t(header[5]) << 8 |
                                  std::uint64_t(header[6]) << 16 | std::uint64_t(header[7]) << 24;
  // The RIFF size counts from byte 8, and a size larger than the file stops at the file's end.
  const std::uint64_t riff_end = std::min<std::uint64_t>(8 + riff_size, in.size());
  for (std::uint64_t at = 12; at + 8 <= riff_end;) {
    unsigned char chunk[8];
    in.seek(at);
    if (in.read(chunk, sizeof chunk) != sizeof chunk) break;
    const std::uint64_t size = std::uint64_t(chunk[4]) | std::uint64_t(chunk[5]) << 8 | std::uint64_t(chunk[6]) << 16 |
                               std::uint64_t(chunk[7]) << 24;
    const std::uint64_t next = at + 8 + size + (size & 1);  // chunks are padded to an even size
    // Chunks before the image chunk are stepped over. A chunk at 12 of size 101 puts the next one
    // at 12 + 8 + 101 + 1 = 122.
    if (std::memcmp(chunk, "VP8 ", 4) == 0 || std::memcmp(chunk, "VP8L", 4) == 0) return std::min(next, riff_end);
    at = next;
  }
  return riff_end;
}

}  // namespace quorvel

#pragma once
// Cheap looks at a compressed image's layout, taken before decoding it: a file that cannot hold
// the image it declares is refused without decoding the part it does hold.
#include <cstdint>
#include <functional>

#include "convert/image_input.hpp"

namespace quorvel {

struct PngChunkTotals {
  std::uint64_t idat_bytes = 0;  // compressed image data, all IDAT chunks together
  bool reaches_end = false;      // an IEND chunk lies inside the file
};

// Walks the chunk headers after the signature, skipping every chunk's data; moves `in`.
PngChunkTotals walk_png_chunks(ImageInput& in);

// The filtered rows a PNG of this header inflates to: what its compressed data must hold.
std::uint64_t png_filtered_bytes(std::uint32_t width, std::uint32_t height, unsigned bits_per_pixel, bool interlaced);

// How many of the seven interlace passes hold pixels in every row they visit: 1 without
// interlacing. libpng visits each image row once per such pass.
unsigned png_passes_with_pixels(std::uint32_t width, bool interlaced);

// Deflate writes at most 258 bytes for every 2 bits it stores.
inline constexpr std::uint64_t kDeflateMaxExpansion = 1032;

// Whether the JPEG's markers, followed from the start the way a decoder reads them (segments
// skipped by their length, entropy-coded data scanned), reach an end-of-image marker. True also
// when the layout is too odd to judge, which the decoder then refuses itself. Moves `in`.
bool jpeg_reaches_end_marker(ImageInput& in);

// The blocks a JPEG's scans pass over together: each start-of-scan header adds the blocks of the
// components it names (`blocks_of` a component id, 0 for one the frame lacks). The walk follows the
// markers as jpeg_reaches_end_marker() does and stops at the end marker, at the end of the data,
// or once the total passes `stop_after`. Moves `in`.
std::uint64_t jpeg_scan_block_visits(ImageInput& in, const std::function<std::uint64_t(int component_id)>& blocks_of,
                                     std::uint64_t stop_after);

// Where the data a WebP decoder reads ends: the end of the image chunk ("VP8 " or "VP8L") inside
// the RIFF container, since metadata chunks after it are never read; the container's (or, without
// one, the file's) end when no image chunk is found. Moves `in`.
std::uint64_t webp_image_data_end(ImageInput& in);

}  // namespace quorvel

#pragma once
// JPEGs written by libjpeg itself, and their frame headers rewritten: the convert tests' and the
// JPEG bench's way to make files other encoders write, and forged ones.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace quorvel::testing {

// Compresses a `width` x `height` picture of `components` samples a pixel in `space` into memory.
// `setup` runs after libjpeg's defaults (arithmetic coding, quality, a scan script: what it points
// the settings at must outlive this call); `fill` fills row `y`'s samples.
inline std::string libjpeg_compress(unsigned width, unsigned height, int components, J_COLOR_SPACE space,
                                    const std::function<void(jpeg_compress_struct&)>& setup,
                                    const std::function<void(unsigned y, std::vector<unsigned char>& samples)>& fill) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  setup(cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(std::size_t(width) * static_cast<unsigned>(components));
  while (cinfo.next_scanline < height) {
    fill(cinfo.next_scanline, row);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<char*>(out), size);
  std::free(out);
  return bytes;
}

// The same file with its frame header (baseline, progressive or arithmetic) declaring `width` x
// `height`; nothing when it has no such header.
inline std::optional<std::string> with_frame(std::string jpeg, unsigned width, unsigned height) {
  for (const char* sof : {"\xFF\xC0", "\xFF\xC2", "\xFF\xC9", "\xFF\xCA"}) {
    if (const auto at = jpeg.find(sof); at != std::string::npos) {
      jpeg.replace(at + 5, 4, std::string{char(height >> 8), char(height), char(width >> 8), char(width)});
      return jpeg;
    }
  }
  return std::nullopt;
}

// A common camera's 20 MP (5184 x 3888) photo as a quality-92 JPEG: smooth light with sensor noise
// in its low bits.
inline std::string camera_photo_jpeg() {
  std::uint32_t seed = 11;
  return libjpeg_compress(5184, 3888, 3, JCS_RGB, [](jpeg_compress_struct& cinfo) { jpeg_set_quality(&cinfo, 92, TRUE); },
                          [&seed](unsigned y, std::vector<unsigned char>& row) {
                            for (std::size_t i = 0; i < row.size(); ++i) {
                              const unsigned x = static_cast<unsigned>(i / 3), c = static_cast<unsigned>(i % 3);
                              seed = seed * 1664525u + 1013904223u;
                              row[i] = static_cast<unsigned char>(((x * 200 / 5184 + y * 55 / 3888 + c * 40) & 0xF0) |
                                                                  (seed >> 28));
                            }
                          });
}

}  // namespace quorvel::testing

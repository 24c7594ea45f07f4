#pragma once
// A one-page PDF 1.4 file that shows one JPEG image at its pixel size (one pixel = one unit).
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

// The colour space named for the embedded JPEG: a one-component JPEG is grey, not RGB.
enum class PdfColour : std::uint8_t { Rgb, Grey };

// Everything of the file but the JPEG bytes, split around them.
struct PdfFrame {
  std::string before_jpeg;  // header .. "stream" LF of the image object
  std::string after_jpeg;   // LF "endstream" .. "%%EOF" LF
};

PdfFrame pdf_page_frame(std::uint32_t width, std::uint32_t height, std::uint64_t jpeg_size,
                        PdfColour colour = PdfColour::Rgb);

std::string encode_pdf_page(std::uint32_t width, std::uint32_t height, std::string_view jpeg,
                            PdfColour colour = PdfColour::Rgb);

// The length encode_pdf_page would produce for a JPEG of `jpeg_size` bytes.
std::uint64_t pdf_page_size(std::uint32_t width, std::uint32_t height, std::uint64_t jpeg_size,
                            PdfColour colour = PdfColour::Rgb);

}  // namespace quorvel

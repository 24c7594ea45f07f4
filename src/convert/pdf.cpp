/*
 * Builds a one-page PDF around a JPEG without touching its bytes. pdf_page_frame writes everything
 * before and after the image data from the JPEG's length alone, and encode_pdf_page joins that
 * frame with the bytes. pdf_page_size adds up the same three lengths, so a file's size is known
 * before any JPEG exists, and both go through one frame, so they agree.
 */
#include "convert/pdf.hpp"

#include <array>
#include <cstdio>

namespace quorvel {

namespace {

std::string content_stream(std::uint32_t w, std::uint32_t h) {
  // The cm matrix stretches the image's unit square to w by h units, matching the page's MediaBox;
  // q and Q confine that change to this drawing.
  return "q\n" + std::to_string(w) + " 0 0 " + std::to_string(h) + " 0 0 cm\n/Im0 Do\nQ\n";
}

}  // namespace

PdfFrame pdf_page_frame(std::uint32_t w, std::uint32_t h, std::uint64_t j, PdfColour colour) {
  const std::string W = std::to_string(w), H = std::to_string(h);
  const std::string c = content_stream(w, h);
  // Objects 1 to 4 in order: catalog, page tree, page, and its content stream, whose /Length is
  // the exact byte count of c.
  const std::array<std::string, 4> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + W + " " + H +
          "] /Contents 4 0 R /Resources << /XObject << /Im0 5 0 R >> >> >>",
      "<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "endstream",
  };
  const std::string image_head = "<< /Type /XObject /Subtype /Image /Width " + W + " /Height " + H +
                                 " /ColorSpace " + (colour == PdfColour::Grey ? "/DeviceGray" : "/DeviceRGB") +
                                 " /BitsPerComponent 8 /Filter /DCTDecode /Length " + std::to_string(j) +
                                 " >>\nstream\n";
  PdfFrame f;
  // Each object's byte offset from the file's start, as its cross-reference entry lists it.
  std::array<std::uint64_t, 5> offsets{};
  f.before_jpeg = "%PDF-1.4\n";
  for (std::size_t n = 0; n < bodies.size(); ++n) {
    offsets[n] = f.before_jpeg.size();
    f.before_jpeg += std::to_string(n + 1) + " 0 obj\n" + bodies[n] + "\nendobj\n";
  }
  offsets[4] = f.before_jpeg.size();
  f.before_jpeg += "5 0 obj\n" + image_head;
  f.after_jpeg = "\nendstream\nendobj\n";
  // The xref keyword's offset must be taken before the table is appended, because it lies after
  // the JPEG and the close of object 5.
  const std::uint64_t xref = f.before_jpeg.size() + j + f.after_jpeg.size();
  f.after_jpeg += "xref\n0 6\n0000000000 65535 f \n";
  for (std::uint64_t off : offsets) {
    char entry[32];
    // Each entry is exactly 20 bytes, as the table format requires: ten offset digits, the
    // generation, n, a space and LF.
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(off));
    f.after_jpeg += entry;
  }
  f.after_jpeg += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return f;
}

std::string encode_pdf_page(std::uint32_t width, std::uint32_t height, std::string_view jpeg, PdfColour colour) {
  PdfFrame f = pdf_page_frame(width, height, jpeg.size(), colour);
  std::string out;
  out.reserve(f.before_jpeg.size() + jpeg.size() + f.after_jpeg.size());
  out += f.before_jpeg;
  out += jpeg;
  out += f.after_jpeg;
  return out;
}

std::uint64_t pdf_page_size(std::uint32_t width, std::uint32_t height, std::uint64_t jpeg_size, PdfColour colour) {
  PdfFrame f = pdf_page_frame(width, height, jpeg_size, colour);
  return f.before_jpeg.size() + jpeg_size + f.after_jpeg.size();
}

}  // namespace quorvel

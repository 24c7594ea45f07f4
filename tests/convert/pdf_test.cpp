/*
 * Checks that encode_pdf_page wraps given JPEG bytes, unchanged, in a one-page PDF whose page is
 * the image's size, and that pdf_page_size predicts that file's length. A byte-for-byte reference,
 * short and grey pages, and a check by the qpdf tool (when installed) cover it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "convert/image.hpp"
#include "convert/pdf.hpp"
#include "image_helpers.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

// Each xref entry is its object's byte offset, so the reference holds only for a 640 x 480 RGB
// page around exactly 1000 JPEG bytes.
std::string expected_640x480(const std::string& jpeg) {
  std::string pdf =
      "%PDF-1.4\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 640 480] /Contents 4 0 R /Resources << /XObject << "
      "/Im0 5 0 R >> >> >>\nendobj\n"
      "4 0 obj\n<< /Length 31 >>\nstream\nq\n640 0 0 480 0 0 cm\n/Im0 Do\nQ\nendstream\nendobj\n"
      "5 0 obj\n<< /Type /XObject /Subtype /Image /Width 640 /Height 480 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
      "/Filter /DCTDecode /Length 1000 >>\nstream\n";
  pdf += jpeg;
  // The 184 bytes from "xref" to "%%EOF" follow offset 1493, giving the 1677-byte total checked
  // below.
  pdf +=
      "\nendstream\nendobj\n"
      "xref\n0 6\n"
      "0000000000 65535 f \n"
      "0000000009 00000 n \n"
      "0000000058 00000 n \n"
      "0000000115 00000 n \n"
      "0000000245 00000 n \n"
      "0000000325 00000 n \n"
      "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n1493\n%%EOF\n";
  return pdf;
}

TEST(PdfPage, MatchesTheReferenceFileByteForByte) {
  std::string jpeg(1000, '\0');
  // Arbitrary bytes stand in for the JPEG: the writer only embeds them.
  for (std::size_t i = 0; i < jpeg.size(); ++i) jpeg[i] = static_cast<char>(i * 31);
  std::string pdf = encode_pdf_page(640, 480, jpeg);
  EXPECT_EQ(pdf.size(), 1677u);
  EXPECT_EQ(pdf, expected_640x480(jpeg));
  EXPECT_EQ(pdf_page_size(640, 480, 1000), 1677u);
}

// The content stream shrinks from 31 to 27 bytes because "1" replaces "640" and "480" in its
// matrix.
TEST(PdfPage, OnePixelPageHasTheShortContentStream) {
  std::string pdf = encode_pdf_page(1, 1, "JPEG");
  EXPECT_NE(pdf.find("/MediaBox [0 0 1 1]"), std::string::npos);
  EXPECT_NE(pdf.find("<< /Length 27 >>\nstream\nq\n1 0 0 1 0 0 cm\n/Im0 Do\nQ\nendstream"), std::string::npos);
  EXPECT_NE(pdf.find("stream\nJPEG\nendstream"), std::string::npos);
  EXPECT_EQ(pdf.size(), pdf_page_size(1, 1, 4));
}

TEST(PdfPage, GreyJpegIsDeclaredDeviceGray) {
  std::string pdf = encode_pdf_page(2, 2, "J", PdfColour::Grey);
  EXPECT_NE(pdf.find("/ColorSpace /DeviceGray "), std::string::npos);
  EXPECT_EQ(pdf.find("DeviceRGB"), std::string::npos);
  EXPECT_EQ(pdf.size(), pdf_page_size(2, 2, 1, PdfColour::Grey));
}

// The written files are checked by an independent PDF reader.
TEST(PdfPage, QpdfAcceptsRgbAndGreyPages) {
  // qpdf's absence skips rather than fails the test.
  if (std::system("qpdf --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "qpdf not installed";
  testing::TempDir dir;
  for (auto layout : {PixelLayout::Rgba, PixelLayout::Grey}) {
    auto img = testing::make_image(37, 23, layout);
    auto pdf = encode_image(img, "pdf");
    ASSERT_TRUE(pdf) << pdf.error();
    auto path = dir.path() / (layout == PixelLayout::Grey ? "grey.pdf" : "rgb.pdf");
    testing::write_bytes(path, *pdf);
    // Single quotes keep the shell from splitting the temporary path.
    std::string cmd = "qpdf --check '" + path.string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << path;
  }
}

}  // namespace
}  // namespace quorvel

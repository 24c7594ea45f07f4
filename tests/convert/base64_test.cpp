#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "convert/base64.hpp"

namespace quorvel {
namespace {

struct Vector {
  const char* bytes;
  const char* text;
};

TEST(Base64, Rfc4648Vectors) {
  const Vector vectors[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                            {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const auto& v : vectors) {
    EXPECT_EQ(encode_base64(v.bytes), v.text) << v.bytes;
    EXPECT_EQ(decode_base64_strict(v.text), std::string(v.bytes)) << v.text;
  }
}

// image_png hands the PNG over in the pieces libpng writes: whatever their lengths, the text is
// the one the whole gives.
TEST(Base64, PiecesGiveTheTextOfTheWhole) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 37 + i / 5));
  const std::vector<std::size_t> splits[] = {{}, {1}, {2}, {1, 1, 1, 1}, {2, 2, 2}, {5, 1, 7}, {999}, {998, 1}};
  for (std::size_t total : {0u, 1u, 2u, 3u, 4u, 1000u}) {
    for (const auto& split : splits) {
      std::string text = "[";
      Base64Appender appender(text);
      std::size_t at = 0;
      for (std::size_t piece : split) {
        const std::size_t n = std::min(piece, total - at);
        appender.write(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, n);
        at += n;
      }
      appender.write(reinterpret_cast<const std::uint8_t*>(bytes.data()) + at, total - at);
      appender.finish();
      EXPECT_EQ(text, "[" + encode_base64(bytes.substr(0, total)))
          << total << " bytes in " << split.size() << " pieces";
    }
  }
}

TEST(Base64, EveryByteValueRoundTripsThroughBothAlphabetEnds) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string text = encode_base64(all);
  EXPECT_EQ(text.size(), 344u);
  EXPECT_NE(text.find('+'), std::string::npos);
  EXPECT_NE(text.find('/'), std::string::npos);
  EXPECT_EQ(decode_base64_strict(text), all);
}

TEST(Base64, StrictDecodingRefusesNonCanonicalText) {
  const char* refused[] = {
      "Zg",          // padding missing
      "Zg=",         // padding short
      "Zm9v\n",      // line break
      " Zm9v",       // white space
      "Zh==",        // unused bits not zero
      "Zm8=Zm8=",    // padding in the middle
      "Zm-_",        // URL-safe alphabet
      "data:image/png;base64,Zm9v",
      "Z===",        // three padding characters
      "====",
  };
  for (const char* text : refused) EXPECT_FALSE(decode_base64_strict(text).has_value()) << text;
}

}  // namespace
}  // namespace quorvel

#include <gtest/gtest.h>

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

/*
 * Checks compact JSON output: floats in the shortest form for their width, non-finite values
 * written as null, string escaping, invalid UTF-8 replaced, and object keys kept in insertion
 * order.
 */
#include "common/json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel {
namespace {

// 0.1f prints as 0.1, not as its widened double. A whole number keeps .0, and 1e15 is written out
// in full while 1e16 switches to exponent form.
TEST(JsonWriting, FloatsUseShortestFormOfTheirWidth) {
  struct Case {
    Json value;
    const char* text;
  } cases[] = {
      {json_f32(0.1f), "0.1"},
      {json_f32(1.0f), "1.0"},
      {json_f32(12.5f), "12.5"},
      {json_f32(1e20f), "1e20"},
      {json_f64(1.5e-7), "1.5e-7"},
      {json_f64(0.001), "0.001"},
      {json_f64(1e15), "1000000000000000.0"},
      {json_f64(1e16), "1e16"},
      {json_f64(-2.5), "-2.5"},
      {json_f64(123456.789), "123456.789"},
      {json_f64(0.1), "0.1"},
      {json_f64(1.0), "1.0"},
      {json_f32(std::nanf("")), "null"},
      {json_f64(std::numeric_limits<double>::infinity()), "null"},
      {Json(std::nan("")), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump_compact(c.value), c.text);
}

TEST(JsonWriting, EscapesControlCharactersAndKeepsUtf8) {
  Json s = std::string("a\"b\\c\b\f\n\r\t\x01\x1f/é");
  EXPECT_EQ(dump_compact(s), "\"a\\\"b\\\\c\\b\\f\\n\\r\\t\\u0001\\u001f/é\"");
}

// The stray 0xff byte becomes U+FFFD rather than raising an error.
TEST(JsonWriting, InvalidUtf8IsReplacedNotThrown) {
  Json s = std::string("ok\xff");
  EXPECT_EQ(dump_compact(s), "\"ok\xEF\xBF\xBD\"");
}

TEST(JsonWriting, RecordsKeepDeclarationOrder) {
  Json j;
  j["zeta"] = 1;
  j["alpha"] = nullptr;
  EXPECT_EQ(dump_compact(j), R"({"zeta":1,"alpha":null})");
}

}  // namespace
}  // namespace quorvel

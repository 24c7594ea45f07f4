/*
 * Checks the JSON reading helpers. Parsing returns an empty result for bad text, and typed lookups
 * by key treat a value of the wrong type as absent. JSON Pointer lookups are covered, as is a
 * looser parse for arguments that accepts lone surrogate escapes. Each test parses a literal and
 * then checks lookups on the parsed document.
 */
#include "common/json_read.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(JsonRead, WrongTypeReadsAsAbsent) {
  // 3.0 and 3e0 are numbers but not integers. 2^63 overflows int64, while -2^63 fits exactly.
  // json_number accepts integers as well.
  auto doc = parse_json(R"({"s":"x","n":2.5,"i":3,"f":3.0,"e":3e0,"big":9223372036854775808,
                            "neg":-9223372036854775808,"b":false,"o":{},"a":[],"z":null,"ns":"4"})");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(json_text(*doc, "s"), "x");
  EXPECT_EQ(json_text(*doc, "n"), std::nullopt);
  EXPECT_EQ(json_number(*doc, "n"), 2.5);
  EXPECT_EQ(json_number(*doc, "i"), 3.0);
  EXPECT_EQ(json_number(*doc, "ns"), std::nullopt);
  EXPECT_EQ(json_number(*doc, "z"), std::nullopt);
  EXPECT_EQ(json_integer(*doc, "i"), 3);
  EXPECT_EQ(json_integer(*doc, "f"), std::nullopt);
  EXPECT_EQ(json_integer(*doc, "e"), std::nullopt);
  EXPECT_EQ(json_integer(*doc, "big"), std::nullopt);
  EXPECT_EQ(json_integer(*doc, "neg"), INT64_MIN);
  EXPECT_EQ(json_bool(*doc, "b"), false);
  EXPECT_EQ(json_bool(*doc, "missing"), std::nullopt);
  EXPECT_NE(json_object(*doc, "o"), nullptr);
  EXPECT_EQ(json_object(*doc, "a"), nullptr);
  EXPECT_NE(json_array(*doc, "a"), nullptr);
  // A key lookup on an array finds nothing, even when the key looks like an index.
  EXPECT_EQ(json_number(JsonIn::array({1}), "0"), std::nullopt);  // not an object
}

TEST(JsonRead, ParseRefusesWithoutThrowing) {
  // Empty text, an unclosed object, trailing text, nan, single quotes and a bad byte all come back
  // as an empty result.
  for (const char* text : {"", "{", "{} x", "nan", "{'a':1}", "\xff"}) EXPECT_FALSE(parse_json(text).has_value()) << text;
  EXPECT_TRUE(parse_json(" [1] ").has_value());
}

TEST(JsonRead, PointerLookups) {
  // ~1 stands for / and ~0 for ~; "/" addresses the empty key. Indexes with leading zeros, indexes
  // out of range, "-", pointers without a leading slash and unknown escapes find nothing.
  auto doc = parse_json(R"({"message":{"usage":{"in":5}},"a/b":1,"m~n":2,"list":[10,{"x":true}],"":3})");
  ASSERT_TRUE(doc.has_value());
  struct Row {
    const char* pointer;
    const char* found;  // compact JSON of the target, nullptr: nothing
  } rows[] = {
      {"/message/usage/in", "5"}, {"/a~1b", "1"},     {"/m~0n", "2"},        {"/list/1/x", "true"},
      {"/", "3"},                 {"/list/01", nullptr}, {"/list/2", nullptr}, {"/list/-", nullptr},
      {"/message/nope", nullptr}, {"message", nullptr},  {"/m~2n", nullptr},   {"/list/0/x", nullptr},
  };
  for (const auto& row : rows) {
    const JsonIn* at = json_at_pointer(*doc, row.pointer);
    if (row.found) {
      ASSERT_NE(at, nullptr) << row.pointer;
      EXPECT_EQ(dump_compact(*at), row.found) << row.pointer;
    } else {
      EXPECT_EQ(at, nullptr) << row.pointer;
    }
  }
  // The empty pointer yields the document object itself; the check compares addresses.
  EXPECT_EQ(json_at_pointer(*doc, ""), &*doc);
}

// Each lone surrogate half becomes U+FFFD, three UTF-8 bytes, and a valid pair still decodes. Any
// other malformed input is refused.
TEST(JsonRead, ArgumentsReadLoneSurrogatesAsReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const struct {
    const char* json;
    std::optional<std::string> text;  // the "t" member; nullopt: refused
  } cases[] = {
      {R"({"t":"cut \ud83d"})", "cut " + fffd},                   // high half at the end
      {R"({"t":"\ud83dx"})", fffd + "x"},                          // high half before a letter
      {R"({"t":"\ude00 low"})", fffd + " low"},                    // low half alone
      {R"({"t":"\ud83d\ud83d\ude00"})", fffd + "\xF0\x9F\x98\x80"},  // a lone high half, then a pair
      {R"({"t":"\uD83D\uDE00"})", "\xF0\x9F\x98\x80"},             // a pair, upper-case hex
      {R"({"t":"\\ud83d"})", "\\ud83d"},                           // an escaped backslash: plain text
      {R"({"t":"\ud83d\n"})", fffd + "\n"},
      {R"({"\ud83d":1,"t":"k"})", "k"},                            // in a key too
      // Everything else stays as strict as before.
      {R"({"t":"\ud83"})", std::nullopt},
      {R"({"t":"\x"})", std::nullopt},
      {R"({"t":"open)", std::nullopt},
      {"{\"t\":\"\xFF\"}", std::nullopt},                           // invalid UTF-8
      {R"({"t":"a"} trailing)", std::nullopt},
      {R"({"t":1e400})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto doc = parse_json_arguments(c.json);
    // Whether parsing succeeded has to match whether a text is expected.
    ASSERT_EQ(doc.has_value(), c.text.has_value());
    if (doc) {
      EXPECT_EQ(json_text(*doc, "t"), c.text);
    }
  }
  // Plain outside JSON keeps refusing them.
  EXPECT_FALSE(parse_json(R"({"t":"cut \ud83d"})"));
}

}  // namespace
}  // namespace quorvel

#include "common/json_read.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(JsonRead, WrongTypeReadsAsAbsent) {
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
  EXPECT_EQ(json_number(JsonIn::array({1}), "0"), std::nullopt);  // not an object
}

TEST(JsonRead, ParseRefusesWithoutThrowing) {
  for (const char* text : {"", "{", "{} x", "nan", "{'a':1}", "\xff"}) EXPECT_FALSE(parse_json(text).has_value()) << text;
  EXPECT_TRUE(parse_json(" [1] ").has_value());
}

TEST(JsonRead, PointerLookups) {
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
  EXPECT_EQ(json_at_pointer(*doc, ""), &*doc);
}

}  // namespace
}  // namespace quorvel

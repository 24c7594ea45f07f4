/*
 * Checks the semantic version parser and precedence comparison. Parsing is strict: it refuses
 * leading zeros, empty identifiers, prefixes and spaces, yet accepts numbers of any length. An
 * ordering chain ranks each entry below the next, and build metadata plays no part in the order.
 */
#include "common/semver.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// to_string must give back exactly the text that was parsed, including leading zeros in build
// metadata, as in build.007. Leading zeros are refused in the three numbers and in numeric
// prerelease identifiers.
TEST(SemVer, ParsesStrictly) {
  struct Row {
    const char* text;
    const char* normal;  // nullptr: refused
  } rows[] = {
      {"0.1.0", "0.1.0"},
      {"1.2.3-rc.1+build.007", "1.2.3-rc.1+build.007"},
      {"1.0.0-alpha-b.x-y", "1.0.0-alpha-b.x-y"},
      {"1.0.0+20130313144700", "1.0.0+20130313144700"},
      {"1.0.0-0.3.7", "1.0.0-0.3.7"},
      // Numbers of any length: the standard sets no bound.
      {"9223372036854775807.0.0", "9223372036854775807.0.0"},
      {"9223372036854775808.0.0", "9223372036854775808.0.0"},
      {"18446744073709551615.18446744073709551616.99999999999999999999",
       "18446744073709551615.18446744073709551616.99999999999999999999"},
      {"0.0.1000000000000000000000000000000000000000", "0.0.1000000000000000000000000000000000000000"},
      {"099999999999999999999.0.0", nullptr},
      {"-9223372036854775808.0.0", nullptr},
      {"1.-1.0", nullptr},
      {"1.2", nullptr},
      {"1.2.3.4", nullptr},
      {"01.2.3", nullptr},
      {"1.02.3", nullptr},
      {"1.2.3-01", nullptr},
      {"1.2.3-", nullptr},
      {"1.2.3+", nullptr},
      {"1.2.3-a..b", nullptr},
      {"1.2.3-a_b", nullptr},
      {"1.2.3+a+b", nullptr},
      {"v1.2.3", nullptr},
      {" 1.2.3", nullptr},
      {"1.2.3 ", nullptr},
      {"", nullptr},
      {"1.2.-3", nullptr},
  };
  for (const auto& row : rows) {
    auto v = parse_semver(row.text);
    if (row.normal) {
      ASSERT_TRUE(v.has_value()) << row.text;
      EXPECT_EQ(v->to_string(), row.normal);
    } else {
      EXPECT_FALSE(v.has_value()) << row.text;
    }
  }
}

// Numeric identifiers compare by value across 64-bit bounds (9 < 10, 2^64-1 < 2^64) and rank below
// alphanumeric ones. Upper-case letters sort before lower-case, and a release ranks above its
// prereleases.
TEST(SemVer, PrecedenceFollowsTheStandardOrder) {
  // Each is lower than the next.
  const char* chain[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                         "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                         "1.0.1",            "1.1.0",         "1.10.0",           "2.0.0-0",
                         "2.0.0-9",          "2.0.0-10",      "2.0.0-99999999999999999999",
                         "2.0.0-A",          "2.0.0-a",       "2.0.0",
                         "2.0.18446744073709551615",          "2.0.18446744073709551616",
                         "2.9223372036854775807.0",           "2.9223372036854775808.0",
                         "99999999999999999999.0.0",          "100000000000000000000.0.0"};
  // Checks each neighbouring pair both ways, so a comparison that ignores the order of its
  // arguments cannot pass.
  for (size_t i = 0; i + 1 < std::size(chain); ++i) {
    auto a = parse_semver(chain[i]);
    auto b = parse_semver(chain[i + 1]);
    ASSERT_TRUE(a && b) << chain[i] << " / " << chain[i + 1];
    EXPECT_EQ(compare_precedence(*a, *b), std::strong_ordering::less) << chain[i] << " < " << chain[i + 1];
    EXPECT_EQ(compare_precedence(*b, *a), std::strong_ordering::greater) << chain[i + 1] << " > " << chain[i];
  }
}

// Each pair differs only in build metadata, so each compares equal.
TEST(SemVer, BuildMetadataDoesNotCount) {
  EXPECT_EQ(compare_precedence(*parse_semver("0.1.0+build.9"), *parse_semver("0.1.0")), std::strong_ordering::equal);
  EXPECT_EQ(compare_precedence(*parse_semver("1.0.0-rc.1+a"), *parse_semver("1.0.0-rc.1+b")), std::strong_ordering::equal);
}

}  // namespace
}  // namespace quorvel

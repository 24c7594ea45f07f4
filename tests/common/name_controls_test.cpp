#include "common/name_controls.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvel {
namespace {

TEST(NameControls, EachControlAndItsNeighbours) {
  const std::pair<char32_t, bool> cases[] = {
      {0x00, true},    {0x1F, true},    {0x20, false},   {0x7E, false},   {0x7F, true},
      {0x80, true},    {0x85, true},    {0x9F, true},    {0xA0, false},   {0x061B, false},
      {0x061C, true},  {0x061D, false}, {0x200D, false}, {0x200E, true},  {0x200F, true},
      {0x2010, false}, {0x2029, false}, {0x202A, true},  {0x202E, true},  {0x202F, false},
      {0x2065, false}, {0x2066, true},  {0x2069, true},  {0x206A, false}, {0xFEFF, false},
  };
  for (const auto &[cp, control] : cases) EXPECT_EQ(is_name_control(cp), control) << std::hex << std::uint32_t(cp);
}

TEST(NameControls, LengthOfTheSequenceAtTheStart) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"\x01rest", 1},
      {"\x7f", 1},
      {"a\x01", 0},     // only the start counts
      {"\xC2\x85", 2},  // U+0085
      {"\xC2\xA0", 0},  // U+00A0, a visible space
      {"\xD8\x9C", 2},  // U+061C
      {"\xE2\x80\xAE"
       "gpj",
       3},                  // U+202E
      {"\xE2\x81\xA6", 3},  // U+2066
      {"\xE2\x80\x8D", 0},  // U+200D, the joiner emoji need
      {"\xE2\x80", 0},      // cut short
      {"\xC1\x81", 0},      // overlong "A"
      {"\xE0\x80\x9F", 0},  // overlong U+001F
      {"\x85", 0},          // a lone continuation byte
      {"", 0},
  };
  for (const auto &[text, length] : cases) EXPECT_EQ(name_control_length(text), length) << text;
}

}  // namespace
}  // namespace quorvel

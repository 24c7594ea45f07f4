// Version texts from the update manifest: any bytes, compared with each other.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/semver.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // Two versions separated by the first newline.
  const auto cut = input.find('\n');
  const auto a = quorvel::parse_semver(input.substr(0, cut));
  if (!a) return 0;
  // A parsed version writes back to text that parses to an equal version.
  const auto round = quorvel::parse_semver(a->to_string());
  if (!round || quorvel::compare_precedence(*a, *round) != 0 || round->build != a->build) __builtin_trap();
  if (cut == std::string_view::npos) return 0;
  const auto b = quorvel::parse_semver(input.substr(cut + 1));
  if (!b) return 0;
  // Precedence is antisymmetric.
  const auto ab = quorvel::compare_precedence(*a, *b);
  const auto ba = quorvel::compare_precedence(*b, *a);
  if ((ab < 0) != (ba > 0) || (ab == 0) != (ba == 0)) __builtin_trap();
  return 0;
}

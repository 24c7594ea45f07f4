#pragma once
// Semantic Versioning 2.0.0: strict parsing and precedence.
//   auto v = parse_semver("1.2.3-rc.1+build.5");
//   compare_precedence(*v, *parse_semver("1.2.3")) < 0   // a pre-release is lower
// Build metadata is kept but never affects precedence. Thread-safe, allocation only for text parts.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct SemVer {
  // Decimal digits without leading zeros, of any length: the standard sets no bound.
  std::string major = "0", minor = "0", patch = "0";
  std::vector<std::string> pre_release;  // dot-separated identifiers after '-'
  std::string build;                     // after '+', without it

  std::string to_string() const;
};

// major.minor.patch (decimal, no leading zeros, any length), then optional "-pre" and "+build"
// made of non-empty [0-9A-Za-z-] identifiers; numeric pre-release identifiers have no leading
// zeros. Anything else (white space, a leading 'v', missing parts) gives nothing.
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: numbers, then pre-release identifiers (numeric ones as numbers and below
// alphanumeric ones, which compare in ASCII order; more identifiers win when all before are
// equal); a version without pre-release is above one with it. Build metadata is ignored.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace quorvel

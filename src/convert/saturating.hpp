#pragma once
// Sums and products of byte counts that stop at 2^64 - 1 instead of wrapping: a header's figures
// may be anything, and every one is compared with a limit far below that.
#include <cstdint>

namespace quorvel {

inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum = 0;
  return __builtin_add_overflow(a, b, &sum) ? ~0ull : sum;
}

inline std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  return __builtin_mul_overflow(a, b, &product) ? ~0ull : product;
}

}  // namespace quorvel

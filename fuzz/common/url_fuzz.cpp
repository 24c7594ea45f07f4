// Web addresses as they arrive from feeds, manifests and the page: any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto url = quorvel::parse_url(input);
  if (!url) return 0;
  // A serialised URL parses again to itself, and its host is never empty.
  const std::string href = url->href();
  if (url->host.empty()) __builtin_trap();
  const auto again = quorvel::parse_url(href);
  if (!again || again->href() != href) __builtin_trap();
  return 0;
}

// The page's argument text: any bytes. Mending lone surrogates never changes what strict parsing
// already accepts, and what it accepts afterwards holds no lone surrogate.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/json_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto strict = quorvel::parse_json(input);
  const auto lenient = quorvel::parse_json_arguments(input);
  if (strict && (!lenient || *strict != *lenient)) __builtin_trap();
  // Mending twice changes nothing more.
  const std::string once = quorvel::replace_lone_surrogate_escapes(input);
  if (quorvel::replace_lone_surrogate_escapes(once) != once) __builtin_trap();
  return 0;
}

// Toast payloads as they come out of a notification database: any bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/unicode.hpp"
#include "notices/toast.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  const std::string body = quorvel::extract_toast_body(payload);
  // The body is always valid UTF-8 and never starts or ends with white space.
  if (!quorvel::is_valid_utf8(body)) __builtin_trap();
  if (!body.empty() && (body.front() == ' ' || body.back() == ' ')) __builtin_trap();
  (void)quorvel::notice_app_name(payload);
  return 0;
}

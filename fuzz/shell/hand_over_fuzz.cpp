// The message a later launch sends to the running instance over the socket: any bytes, since any
// process of the same user can connect.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/single_instance.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const auto hand_over = quorvel::decode_hand_over(message);
  if (!hand_over) return 0;
  // A decoded message encodes back to itself.
  if (quorvel::encode_hand_over(*hand_over) != message) __builtin_trap();
  return 0;
}

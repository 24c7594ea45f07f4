#pragma once
// One result type across modules: a value, or a sentence that says what went wrong.
#include <expected>
#include <string>
#include <utility>

namespace quorvel {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace quorvel

#pragma once
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"

namespace quorvel {

// Host -> page events.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Thread-safe. Sends `payload` under `name` to every listener of the page. Fails for a name that
  // is not made of letters, digits, '-', '/', ':' and '_', or when the page cannot be reached.
  virtual Status emit(std::string_view name, const Json& payload) = 0;
};

bool is_valid_event_name(std::string_view name);

}  // namespace quorvel

// Any bytes as a calendar feed: the reader and the expansion must neither crash nor run away.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ics/ics_expand.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::ics;
  static const auto* zone = find_iana_zone("Europe/Berlin");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Instant window_start{std::chrono::seconds{1'704'067'200}};  // 2024-01-01
  // The app's bounds, with its step budgets scaled down as an instrumented step costs some fifty
  // times an optimised one: every input then stays well inside the target's per-input time limit
  // (fuzz/ics/CMakeLists.txt), which a rule that stalls inside a single call would break.
  ExpansionLimits limits;
  limits.steps_per_event /= 50;
  limits.steps_per_feed /= 50;
  limits.max_occurrences = 5'000;
  limits.max_bytes = 4u << 20;
  limits.nearest_to = window_start + std::chrono::days{7};
  (void)parse_and_expand_ics(text, window_start, window_start + std::chrono::days{67}, zone, limits);
  return 0;
}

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
  // The same code as the app, with a smaller budget: an instrumented step costs some fifty times
  // an optimised one, and every input must stay well under a second. The app's own limits only
  // allow more of the same steps.
  constexpr ExpansionLimits kLimits{.steps_per_event = 20'000, .steps_per_feed = 60'000};
  (void)parse_and_expand_ics(text, window_start, window_start + std::chrono::days{67}, zone, kLimits);
  return 0;
}

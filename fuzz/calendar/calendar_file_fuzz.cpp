// The calendar's three files as they may be found on disk: edited by hand, cut short by a crash,
// written by another version. The first byte picks the file; the rest is its text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "calendar/calendar_files.hpp"

namespace {

using namespace quorvel;

// Whatever a reader accepts, its writer writes back as text that reads to the same records.
template <typename Parse, typename Serialize>
void round_trip(std::string_view text, Parse parse, Serialize serialize) {
  const auto records = parse(text);
  if (!records) return;
  const auto written = serialize(*records);
  const auto again = parse(written);
  if (!again || *again != *records) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      round_trip(text, parse_calendar_sources, serialize_calendar_sources);
      if (auto sources = parse_calendar_sources(text))
        for (const auto& source : *sources) (void)summary_json(source_to_summary(source));
      break;
    case 1: round_trip(text, parse_calendar_cache, serialize_calendar_cache); break;
    default:
      round_trip(text, parse_local_events, serialize_local_events);
      if (auto events = parse_local_events(text))
        for (const auto& event : *events) (void)event_json(event);
      break;
  }
  return 0;
}

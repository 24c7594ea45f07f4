#include "calendar/occurrences.hpp"

#include <limits>

#include "ics/ics_expand.hpp"

namespace quorvel {
namespace {

std::optional<std::int64_t> to_unix_ms(ics::Instant at) {
  const std::int64_t s = at.time_since_epoch().count();
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1000;
  if (s > kLimit || s < -kLimit) return std::nullopt;
  return s * 1000;
}

}  // namespace

std::vector<CachedOccurrence> expand_calendar_window(std::string_view feed_text, std::int64_t now_ms) {
  return expand_calendar_window(feed_text, now_ms, ics::system_time_zone());
}

std::vector<CachedOccurrence> expand_calendar_window(std::string_view feed_text, std::int64_t now_ms,
                                                     const date::time_zone* system_zone) {
  using std::chrono::seconds;
  const ics::Instant now{std::chrono::floor<seconds>(std::chrono::milliseconds{now_ms})};
  ics::ExpansionLimits limits;
  limits.max_occurrences = kMaxOccurrencesPerFeed;
  limits.max_bytes = kMaxOccurrenceBytesPerFeed;
  limits.nearest_to = now;
  auto list = ics::parse_and_expand_ics(feed_text, now - seconds{kWindowBeforeSeconds}, now + seconds{kWindowAfterSeconds},
                                        system_zone, limits);
  std::vector<CachedOccurrence> out;
  out.reserve(list.size());
  for (auto& o : list) {
    auto start = to_unix_ms(o.start);
    auto end = to_unix_ms(o.end);
    if (!start || !end) continue;
    out.push_back({std::move(o.uid), std::move(o.title), *start, *end, o.all_day, std::move(o.location),
                   std::move(o.join_url)});
  }
  return out;
}

}  // namespace quorvel

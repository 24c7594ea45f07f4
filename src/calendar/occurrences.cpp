/*
 * Turns a feed into stored occurrences and trims stored lists to the per-feed bounds. Expansion
 * gives the parser the window around now and the limits, with now as the point to stay nearest to,
 * then converts each occurrence's times to Unix milliseconds. Trimming ranks occurrences by their
 * distance from now and keeps the nearest ones that fit both bounds.
 */
#include "calendar/occurrences.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include "ics/ics_expand.hpp"

namespace quorvel {
namespace {

std::optional<std::int64_t> to_unix_ms(ics::Instant at) {
  const std::int64_t s = at.time_since_epoch().count();
  // A value past max/1000 would overflow when multiplied by 1000, so the occurrence is dropped
  // instead.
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

bool keep_nearest_occurrences(std::vector<CachedOccurrence>& occurrences, std::int64_t now_ms) {
  auto size_of = [](const CachedOccurrence& o) {
    // The byte bound is measured in this estimate: a flat 96 plus the lengths of the texts.
    return 96 + o.uid.size() + o.title.size() + (o.location ? o.location->size() : 0) +
           (o.join_url ? o.join_url->size() : 0);
  };
  std::size_t bytes = 0;
  for (const auto& o : occurrences) bytes += size_of(o);
  if (occurrences.size() <= kMaxOccurrencesPerFeed && bytes <= kMaxOccurrenceBytesPerFeed) return false;
  auto distance = [&](const CachedOccurrence& o) {
    // The distance is zero for an occurrence running at now, otherwise the gap to its end (past)
    // or to its start (future). stable_sort keeps equal distances in list order.
    return o.end <= now_ms ? now_ms - o.end : o.start > now_ms ? o.start - now_ms : 0;
  };
  std::vector<std::size_t> order(occurrences.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return distance(occurrences[a]) < distance(occurrences[b]); });
  std::vector<bool> keep(occurrences.size());
  std::size_t kept = 0;
  bytes = 0;
  for (std::size_t i : order) {
    // Stops at the first occurrence that does not fit, even if smaller ones farther away would.
    if (kept == kMaxOccurrencesPerFeed || bytes + size_of(occurrences[i]) > kMaxOccurrenceBytesPerFeed) break;
    keep[i] = true;
    bytes += size_of(occurrences[i]);
    ++kept;
  }
  std::size_t i = 0;
  // The counter pairs each element with its keep flag, and the survivors keep their original
  // order.
  std::erase_if(occurrences, [&](const CachedOccurrence&) { return !keep[i++]; });
  return true;
}

}  // namespace quorvel

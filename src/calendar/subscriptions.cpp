#include "calendar/subscriptions.hpp"

#include <algorithm>
#include <atomic>

#include "calendar/occurrences.hpp"
#include "ics/ics_time.hpp"
#include "ics/unicode_space.hpp"

namespace quorvel {
namespace {

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

}  // namespace

Result<std::string> normalize_calendar_link(std::string_view url) {
  std::string_view trimmed = ics::trim_unicode_space(url);
  std::string link;
  if (starts_with_ignoring_case(trimmed, "webcal://")) link = "https://" + std::string(trimmed.substr(9));
  else if (starts_with_ignoring_case(trimmed, "https://")) link = std::string(trimmed);
  else return fail("Paste the calendar's https:// or webcal:// link.");
  if (host_of_url(link).empty() || ics::contains_unicode_space(link)) return fail("That doesn't look like a calendar link.");
  return link;
}

std::string calendar_name_from_feed(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("X-WR-CALNAME:")) return ics::sanitize_utf8(ics::trim_unicode_space(line.substr(13)));
  }
  return {};
}

std::int64_t unique_id_ms(const Clock& clock) {
  static std::atomic<std::int64_t> last{0};
  const auto now = static_cast<std::int64_t>(clock.unix_ms());
  std::int64_t prev = last.load();
  std::int64_t next = 0;
  do {
    next = std::max(now, prev + 1);
  } while (!last.compare_exchange_weak(prev, next));
  return next;
}

Result<SourceSummary> calendar_add_source(CalendarFiles& files, const FeedDownloader& download, const Clock& clock,
                                          std::string_view name, std::string_view url, std::string_view color) {
  auto link = normalize_calendar_link(url);
  if (!link) return fail(link.error());
  const SourceList existing = files.sources.load();
  if (std::any_of(existing.begin(), existing.end(), [&](const Source& s) { return s.url == *link; }))
    return fail("That calendar is already added.");

  auto text = download(*link);
  if (!text) return fail(text.error());
  auto occurrences = expand_calendar_window(*text, static_cast<std::int64_t>(clock.unix_ms()));

  Source source;
  source.name = std::string(ics::trim_unicode_space(name));
  if (source.name.empty()) source.name = calendar_name_from_feed(*text);
  if (source.name.empty()) source.name = host_of_url(*link);
  source.id = "cal-" + std::to_string(unique_id_ms(clock));
  source.url = *link;
  source.color = ics::trim_unicode_space(color).empty() ? "blue" : std::string(color);
  source.enabled = true;
  source.last_sync = static_cast<std::int64_t>(clock.unix_ms());
  source.count = occurrences.size();

  files.store_source_occurrences(source.id, std::move(occurrences));
  (void)files.sources.update([&](SourceList& list) { list.push_back(source); });
  return source_to_summary(source);
}

void calendar_remove_source(CalendarFiles& files, const std::string& id) {
  (void)files.sources.update([&](SourceList& list) { std::erase_if(list, [&](const Source& s) { return s.id == id; }); });
  (void)files.cache.update(
      [&](OccurrenceCache& cache) { std::erase_if(cache, [&](const CacheEntry& e) { return e.source_id == id; }); });
}

void calendar_toggle_source(CalendarFiles& files, const std::string& id, bool enabled) {
  (void)files.sources.update([&](SourceList& list) {
    for (Source& s : list)
      if (s.id == id) s.enabled = enabled;
  });
}

}  // namespace quorvel

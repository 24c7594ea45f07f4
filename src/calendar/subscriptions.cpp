/*
 * Checks and rewrites a pasted link, downloads the feed once, counts its expanded occurrences and
 * picks a name before any lock is taken; then, under the subscriptions lock, it checks the link
 * again, picks an id the list does not hold yet, and writes the source list and the occurrence
 * cache together through change_subscriptions. Removing drops the source and its cache entry in
 * one such change, while toggling rewrites only the source list. Every failed write is answered
 * through calendar_write_refusal.
 */
#include "calendar/subscriptions.hpp"

#include <algorithm>
#include <atomic>

#include "calendar/occurrences.hpp"
#include "ics/ics_time.hpp"
#include "ics/unicode_space.hpp"

namespace quorvel {
namespace {

// Only `text` is folded to lower case (adding 32 maps 'A'..'Z' onto 'a'..'z'), so `prefix` must
// already be lower-case ASCII.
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

// Accepts both "\n" and "\r\n" line ends; the prefix must open the line and match case exactly,
// and the first matching line wins even when its value trims to empty.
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

// When the exchange fails, `prev` is reloaded and `next` recomputed, so concurrent callers never
// get the same value. Example: two calls while the clock reads 1000 answer 1000 and then 1001; if
// the clock steps back, the stamps keep rising from the last one. The counter is shared by the
// whole process, whatever clock is passed.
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

namespace {

bool url_taken(const SourceList& list, const std::string& link) {
  return std::any_of(list.begin(), list.end(), [&](const Source& s) { return s.url == link; });
}

}  // namespace

Result<SourceSummary> calendar_add_source(CalendarFiles& files, const FeedDownloader& download, const Clock& clock,
                                          std::string_view name, std::string_view url, std::string_view color) {
  auto link = normalize_calendar_link(url);
  if (!link) return fail(link.error());
  // This early check spares the download for a link that is already listed; it is repeated under
  // the lock below.
  if (url_taken(files.sources.load(), *link)) return fail("That calendar is already added.");

  auto text = download(*link);
  if (!text) return fail(text.error());
  auto occurrences = expand_calendar_window(*text, static_cast<std::int64_t>(clock.unix_ms()));

  Source source;
  source.name = std::string(ics::trim_unicode_space(name));
  // Name order: the typed name, then the feed's calendar name, then the link's host.
  if (source.name.empty()) source.name = calendar_name_from_feed(*text);
  if (source.name.empty()) source.name = host_of_url(*link);
  std::int64_t id_ms = unique_id_ms(clock);
  source.url = *link;
  // A blank colour falls back to "blue"; any other colour is stored untrimmed, as given.
  source.color = ics::trim_unicode_space(color).empty() ? "blue" : std::string(color);
  source.enabled = true;
  source.last_sync = static_cast<std::int64_t>(clock.unix_ms());
  source.count = occurrences.size();

  // The list may have changed during the download, here or in another process: check it again
  // and write both files while no one else can.
  return files.with_subscriptions_locked([&]() -> Result<SourceSummary> {
    const SourceList now = files.sources.load();
    if (url_taken(now, *link)) return fail("That calendar is already added.");
    auto id_taken = [&](std::int64_t ms) {
      return std::any_of(now.begin(), now.end(), [&](const Source& s) { return s.id == "cal-" + std::to_string(ms); });
    };
    while (id_taken(id_ms)) ++id_ms;  // another process made one in the same millisecond
    source.id = "cal-" + std::to_string(id_ms);
    // Both files are written before either is replaced: a full disk refuses the whole add.
    const Status saved = files.change_subscriptions([&](SourceList& list, OccurrenceCache& cache) -> Status {
      // Any cache entry already under the new id is dropped first, so the id ends up with exactly
      // one entry.
      std::erase_if(cache, [&](const CacheEntry& e) { return e.source_id == source.id; });
      cache.push_back({source.id, std::move(occurrences)});
      list.push_back(source);
      return {};
    });
    if (!saved) return fail(calendar_write_refusal(saved.error()));
    return source_to_summary(source);
  });
}

// An id that is not listed removes nothing and is not refused.
Status calendar_remove_source(CalendarFiles& files, const std::string& id) {
  const Status saved = files.change_subscriptions([&](SourceList& list, OccurrenceCache& cache) -> Status {
    std::erase_if(list, [&](const Source& s) { return s.id == id; });
    std::erase_if(cache, [&](const CacheEntry& e) { return e.source_id == id; });
    return {};
  });
  if (!saved) return fail(calendar_write_refusal(saved.error()));
  // Runs only after the write succeeded, so a refused removal keeps the source's unsaved error.
  files.forget_unsaved_error(id);
  return {};
}

// Every source with that id is set; the occurrence cache is not touched, and an unknown id changes
// nothing without a refusal.
Status calendar_toggle_source(CalendarFiles& files, const std::string& id, bool enabled) {
  Status saved = files.sources.update([&](SourceList& list) {
    for (Source& s : list)
      if (s.id == id) s.enabled = enabled;
  });
  if (!saved) return fail(calendar_write_refusal(saved.error()));
  return {};
}

}  // namespace quorvel

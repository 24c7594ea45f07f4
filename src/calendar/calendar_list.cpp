/*
 * Turns local events and cached occurrences into the page's calendar entries and its JSON reply. A
 * local event lands on its day, or today when the day is blank, at its minute in the given zone,
 * and lasts 30 minutes. An occurrence of an enabled subscription lands on the local day of its
 * start. An all-day span is split into one entry per day, at most 31. Entries sort by day, all-day
 * first, then start, then title. CalendarList::reply keeps the subscribed rows until either file's
 * version or the zone changes, rebuilds the local rows on every call, and merges both sorted
 * halves into one array.
 */
#include "calendar/calendar_list.hpp"

#include <date/tz.h>

#include <algorithm>
#include <cstdio>

#include "ics/ics_time.hpp"
#include "ics/meeting_links.hpp"

namespace quorvel {
namespace {

using std::chrono::days;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Dates the list can show: years 0 to 9999 (what "%Y-%m-%d" writes with four digits).
constexpr std::int64_t kMinSeconds = -62'167'219'200;  // 0000-01-01T00:00:00Z
constexpr std::int64_t kMaxSeconds = 253'402'300'799;  // 9999-12-31T23:59:59Z

// Both bounds are inclusive. Anything outside them is dropped rather than shown with a wider year.
bool representable(std::int64_t unix_seconds) { return unix_seconds >= kMinSeconds && unix_seconds <= kMaxSeconds; }

// Zero-padded: year 5, month 3, day 7 becomes "0005-03-07".
std::string format_day(date::year_month_day ymd) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return buf;
}

// The zone's offset from UTC at that instant, for example 3600 for a zone an hour ahead. zone must
// not be null.
std::int64_t local_offset_seconds(std::int64_t unix_seconds, const date::time_zone* zone) {
  return zone->get_info(date::sys_seconds{seconds{unix_seconds}}).offset.count();
}

// Rounds toward negative infinity: floor_div(-1, 1000) is -1 where plain division gives 0.
// Instants before 1970 therefore fall on the previous second and day.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// The year takes one to four digits, month and day one or two each, separated by dashes with
// nothing after. A one-digit month is accepted. A fifth year digit, a trailing character, a sign,
// or a day past its month's end (month 2, day 30) gives nothing.
std::optional<date::year_month_day> parse_event_day(std::string_view text) {
  int parts[3] = {0, 0, 0};
  size_t pos = 0;
  for (int k = 0; k < 3; ++k) {
    size_t begin = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - begin < (k == 0 ? 4u : 2u))
      parts[k] = parts[k] * 10 + (text[pos++] - '0');
    if (pos == begin) return std::nullopt;
    if (k < 2) {
      if (pos >= text.size() || text[pos] != '-') return std::nullopt;
      ++pos;
    }
  }
  if (pos != text.size()) return std::nullopt;
  date::year_month_day ymd{date::year{parts[0]}, date::month{static_cast<unsigned>(parts[1])},
                           date::day{static_cast<unsigned>(parts[2])}};
  if (!ymd.ok()) return std::nullopt;
  return ymd;
}

std::optional<CalendarEntry> local_event_to_entry(const CalendarEvent& event, date::year_month_day today,
                                                  const date::time_zone* zone) {
  std::optional<date::year_month_day> day = event.day.empty() ? std::optional(today) : parse_event_day(event.day);
  // An unreadable day or a minute past the day's end (1440 or more) drops the event.
  if (!day || event.minutes >= 1440) return std::nullopt;
  const ics::WallTime wall{days{date::local_days{*day}.time_since_epoch().count()} + seconds{event.minutes * 60}};
  // A minute skipped by a daylight-saving change lands that much later instead of vanishing.
  const std::int64_t start_s = ics::wall_to_instant(wall, zone).time_since_epoch().count();
  // Both the start and the end 1800 seconds later must fall in the years the list can show.
  if (!representable(start_s) || !representable(start_s + 1800)) return std::nullopt;
  CalendarEntry e;
  e.id = event.id;
  e.title = event.title;
  e.day = format_day(*day);
  e.minutes = event.minutes;
  e.start = start_s * 1000;
  // Local events always last 30 minutes (1,800,000 ms).
  e.end = e.start + 1'800'000;
  e.all_day = false;
  e.color = event.color;
  // The meeting link is looked for in the title only.
  e.join_url = ics::find_meeting_url(event.title);
  if (e.join_url) e.join_label = ics::meeting_link_label(*e.join_url);
  e.source = "local";
  e.read_only = false;
  return e;
}

// Piece i gets ":i" appended to its id. Days past year 9999 are skipped, so fewer than n pieces
// can come back.
std::vector<CalendarEntry> split_all_day_entry(const CalendarEntry& entry, date::local_days first_day, int n) {
  std::vector<CalendarEntry> out;
  for (int i = 0; i < n; ++i) {
    date::year_month_day ymd{first_day + date::days{i}};
    if (!ymd.ok() || ymd.year() > date::year{9999}) continue;
    CalendarEntry piece = entry;
    piece.id += ":" + std::to_string(i);
    piece.day = format_day(ymd);
    out.push_back(std::move(piece));
  }
  return out;
}

std::vector<CalendarEntry> build_calendar_list(const LocalEventList& events, const SourceList& sources,
                                               const OccurrenceCache& cache, std::int64_t now_ms,
                                               const date::time_zone* zone) {
  const std::int64_t now_s = floor_div(now_ms, 1000);
  // Today is the zone's local day of now: offset added, then floored to whole days. Only blank-day
  // local events use it.
  const auto today_local = date::local_days{days{floor_div(now_s + local_offset_seconds(now_s, zone), 86400)}};
  const date::year_month_day today{today_local};

  std::vector<CalendarEntry> out;
  // Only an estimate: split all-day spans can add more entries than this.
  std::size_t expected = events.size();
  for (const CacheEntry& entry : cache) expected += entry.occurrences.size();
  out.reserve(expected);
  for (const CalendarEvent& e : events)
    if (auto entry = local_event_to_entry(e, today, zone)) out.push_back(std::move(*entry));

  for (const CacheEntry& entry : cache) {
    auto source = std::find_if(sources.begin(), sources.end(), [&](const Source& s) { return s.id == entry.source_id; });
    // Occurrences whose subscription is no longer listed, or is disabled, are left out.
    if (source == sources.end() || !source->enabled) continue;
    for (const CachedOccurrence& o : entry.occurrences) {
      const std::int64_t start_s = floor_div(o.start, 1000);
      if (!representable(start_s)) continue;
      const std::int64_t local_start = start_s + local_offset_seconds(start_s, zone);
      const auto local_day = date::local_days{days{floor_div(local_start, 86400)}};
      // Seconds since local midnight, always 0 to 86399 thanks to floor_div. 34200 gives minutes
      // 570.
      const std::int64_t second_of_day = local_start - floor_div(local_start, 86400) * 86400;

      CalendarEntry c;
      // The start in ms is part of the id, so occurrences of one recurring uid stay distinct.
      c.id = entry.source_id + ":" + o.uid + ":" + std::to_string(o.start);
      c.title = o.title;
      c.day = format_day(date::year_month_day{local_day});
      c.minutes = o.all_day ? 0 : static_cast<std::uint32_t>(second_of_day / 60);
      c.start = o.start;
      c.end = o.end;
      c.all_day = o.all_day;
      c.color = source->color;
      c.location = o.location;
      c.join_url = o.join_url;
      if (c.join_url) c.join_label = ics::meeting_link_label(*c.join_url);
      c.source = source->id;
      c.source_name = source->name;
      c.read_only = true;
      if (!o.all_day) {
        out.push_back(std::move(c));
        continue;
      }
      // Days are counted on the local calendar, so a span across a daylight-saving change
      // (71 or 73 hours for three days) still counts its days.
      std::int64_t n = 1;
      const std::int64_t end_s = floor_div(o.end, 1000);
      if (representable(end_s)) {
        const std::int64_t local_end = end_s + local_offset_seconds(end_s, zone);
        // Adding half a day rounds to the nearest whole day: 71 hours gives 3.45 and 73 hours
        // gives 3.54, both 3 days.
        n = floor_div(local_end - local_start + 43'200, 86'400);
      }
      // Zero, negative and one-day spans make one entry, and spans longer than 30 days are cut to
      // 31 entries.
      if (n < 2) n = 1;
      if (n > 30) n = 31;
      for (auto& piece : split_all_day_entry(c, local_day, static_cast<int>(n))) out.push_back(std::move(piece));
    }
  }

  // stable_sort keeps build order on equal keys: local events before subscribed ones, and the
  // cache's order among those.
  std::stable_sort(out.begin(), out.end(), [](const CalendarEntry& a, const CalendarEntry& b) {
    if (a.day != b.day) return a.day < b.day;
    if (a.all_day != b.all_day) return a.all_day;
    if (a.start != b.start) return a.start < b.start;
    return a.title < b.title;
  });
  return out;
}

Json calendar_entry_json(const CalendarEntry& e) {
  Json j = Json::object();
  j["id"] = e.id;
  j["title"] = e.title;
  j["day"] = e.day;
  j["minutes"] = e.minutes;
  j["start"] = e.start;
  j["end"] = e.end;
  j["allDay"] = e.all_day;
  j["color"] = e.color;
  j["location"] = json_opt(e.location);
  j["joinUrl"] = json_opt(e.join_url);
  j["joinLabel"] = json_opt(e.join_label);
  j["source"] = e.source;
  j["sourceName"] = json_opt(e.source_name);
  j["readOnly"] = e.read_only;
  return j;
}

namespace {

// calendar_entry_json's text, written directly: a list of thousands is built at every change.
std::string entry_text(const CalendarEntry& e) {
  auto opt = [](const std::optional<std::string>& v) { return v ? json_string(*v) : std::string("null"); };
  std::string out;
  // A size guess that covers the fixed keys, so most entries need no regrowth.
  out.reserve(256 + e.id.size() + e.title.size());
  out += "{\"id\":" + json_string(e.id);
  out += ",\"title\":" + json_string(e.title);
  out += ",\"day\":" + json_string(e.day);
  out += ",\"minutes\":" + std::to_string(e.minutes);
  out += ",\"start\":" + std::to_string(e.start);
  out += ",\"end\":" + std::to_string(e.end);
  out += e.all_day ? ",\"allDay\":true" : ",\"allDay\":false";
  out += ",\"color\":" + json_string(e.color);
  out += ",\"location\":" + opt(e.location);
  out += ",\"joinUrl\":" + opt(e.join_url);
  out += ",\"joinLabel\":" + opt(e.join_label);
  out += ",\"source\":" + json_string(e.source);
  out += ",\"sourceName\":" + opt(e.source_name);
  out += e.read_only ? ",\"readOnly\":true}" : ",\"readOnly\":false}";
  return out;
}

}  // namespace

// The sort keys travel beside the finished JSON text, so merging never rebuilds the text.
CalendarList::Row CalendarList::row_of(const CalendarEntry& e) { return {e.day, e.all_day, e.start, e.title, entry_text(e)}; }

std::string CalendarList::reply(std::int64_t now_ms, const date::time_zone* zone) {
  std::lock_guard guard(mutex_);
  // Versions first: a change made while the lists are read only makes the next call build again.
  const std::uint64_t sources_version = files_.sources.version(), cache_version = files_.cache.version();
  // now_ms is not part of the key: the subscribed entries do not depend on today, which only
  // places blank-day local events, and those are rebuilt on every call.
  if (!built_ || sources_version != sources_version_ || cache_version != cache_version_ || zone != zone_) {
    subscribed_.clear();
    const SourceList sources = files_.sources.load();
    const auto entries = files_.cache.view(
        [&](const OccurrenceCache& cache) { return build_calendar_list({}, sources, cache, now_ms, zone); });
    subscribed_.reserve(entries.size());
    for (const CalendarEntry& e : entries) subscribed_.push_back(row_of(e));
    sources_version_ = sources_version;
    cache_version_ = cache_version;
    zone_ = zone;
    built_ = true;
  }
  std::vector<Row> local;
  // Built with no subscriptions or cache, so only local events come out.
  for (const CalendarEntry& e : build_calendar_list(files_.local_events.load(), {}, {}, now_ms, zone))
    local.push_back(row_of(e));

  // Both halves are sorted; on equal keys local events come first, as they were built first.
  auto before = [](const Row& a, const Row& b) {
    if (a.day != b.day) return a.day < b.day;
    if (a.all_day != b.all_day) return a.all_day;
    if (a.start != b.start) return a.start < b.start;
    return a.title < b.title;
  };
  // Two for the brackets, plus each row and its comma.
  std::size_t size = 2;
  for (const Row& r : local) size += r.json.size() + 1;
  for (const Row& r : subscribed_) size += r.json.size() + 1;
  std::string out;
  out.reserve(size);
  out += '[';
  auto local_it = local.begin();
  auto sub_it = subscribed_.begin();
  while (local_it != local.end() || sub_it != subscribed_.end()) {
    // A local row is taken unless the subscribed row sorts strictly before it, so ties go to the
    // local row.
    const bool take_local = sub_it == subscribed_.end() || (local_it != local.end() && !before(*sub_it, *local_it));
    const Row& r = take_local ? *local_it++ : *sub_it++;
    // More than "[" already written means a row precedes this one and needs a comma.
    if (out.size() > 1) out += ',';
    out += r.json;
  }
  out += ']';
  return out;
}

}  // namespace quorvel

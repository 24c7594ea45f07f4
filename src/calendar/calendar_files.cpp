/*
 * Reads and writes the calendar's three JSON files and keeps the process's view of them. Strict
 * parsers turn each file's text into records, and any malformed record, wrong type or repeated key
 * yields nothing. Writers emit the pretty layout for the subscription list and local events, and
 * compact text for the cache. CalendarFiles gives each file a StoredList with its path, lock,
 * parser and writer. The list and cache share one lock, so change_subscriptions can stage and
 * commit both under it. Errors that could not be written are kept in memory per subscription and
 * shown until a newer sync.
 */
#include "calendar/calendar_files.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>

#include "common/clock.hpp"
#include "calendar/occurrences.hpp"
#include "common/files.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

// Parses one JSON text; a key given twice in an object counts as a failure.
std::optional<JsonIn> parse_strict(std::string_view text) {
  // One set of seen keys per object still open, so keys are only compared within the same object:
  // {"a":1,"b":{"a":2}} passes, while {"a":1,"a":2} sets duplicate.
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  // The callback only observes and always returns true, so it never discards part of the parsed
  // value.
  JsonIn::parser_callback_t watch = [&](int, JsonIn::parse_event_t event, JsonIn& parsed) {
    switch (event) {
      case JsonIn::parse_event_t::object_start: keys.emplace_back(); break;
      case JsonIn::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      case JsonIn::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      default: break;
    }
    return true;
  };
  // With exceptions off, malformed text comes back as a discarded value instead of throwing, which
  // the next line turns into nothing.
  JsonIn value = JsonIn::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

// Field readers for one object: each returns false when the field breaks the file's rules.
struct Fields {
  const JsonIn& obj;

  // The pointer refers into obj and stays valid only while that object lives.
  const JsonIn* find(const char* key) const {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  }
  bool text(const char* key, std::string& out) const {
    const JsonIn* v = find(key);
    if (!v || !v->is_string()) return false;
    out = v->get<std::string>();
    return true;
  }
  bool flag(const char* key, bool& out) const {
    const JsonIn* v = find(key);
    if (!v || !v->is_boolean()) return false;
    out = v->get<bool>();
    return true;
  }
  // Non-negative integers arrive as unsigned, so that branch rejects values above the int64
  // maximum (9223372036854775808 fails) instead of letting them wrap. Floats fail the integer
  // check.
  static bool to_i64(const JsonIn& v, std::int64_t& out) {
    if (v.is_number_unsigned()) {
      if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
      out = static_cast<std::int64_t>(v.get<std::uint64_t>());
      return true;
    }
    if (!v.is_number_integer()) return false;
    out = v.get<std::int64_t>();
    return true;
  }
  bool i64(const char* key, std::int64_t& out) const {
    const JsonIn* v = find(key);
    return v && to_i64(*v, out);
  }
  // A missing or null key succeeds and leaves out as it was, so the record keeps its default.
  bool opt_i64(const char* key, std::optional<std::int64_t>& out) const {
    const JsonIn* v = find(key);
    if (!v || v->is_null()) return true;
    std::int64_t n = 0;
    if (!to_i64(*v, n)) return false;
    out = n;
    return true;
  }
  bool opt_text(const char* key, std::optional<std::string>& out) const {
    const JsonIn* v = find(key);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
  }
};

// All or nothing: the first item that is not an object, or that its reader refuses, makes the
// whole file nothing.
template <class T, class ReadOne>
std::optional<std::vector<T>> parse_array(std::string_view text, ReadOne read_one) {
  auto json = parse_strict(text);
  if (!json || !json->is_array()) return std::nullopt;
  std::vector<T> out;
  out.reserve(json->size());
  for (const JsonIn& item : *json) {
    if (!item.is_object()) return std::nullopt;
    T record;
    if (!read_one(Fields{item}, record)) return std::nullopt;
    out.push_back(std::move(record));
  }
  return out;
}

// Empty optionals are written as JSON null, which the optional readers accept back.
std::string opt_string(const std::optional<std::string>& s) { return s ? json_string(*s) : "null"; }
std::string opt_int(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : "null"; }

// The pretty layout of "calendars.json" and "calendar.json": two-space indent, "\n" line
// breaks, none at the end, "[]" when empty.
template <class T, class FieldsOf>
std::string pretty_array(const std::vector<T>& items, FieldsOf fields_of) {
  // Each field value must already be JSON text. For one item with fields id and name the result is
  // "[\n  {\n    \"id\": …,\n    \"name\": …\n  }\n]".
  if (items.empty()) return "[]";
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    out += i == 0 ? "\n  {" : ",\n  {";
    auto fields = fields_of(items[i]);
    for (size_t f = 0; f < fields.size(); ++f) {
      out += f == 0 ? "\n    " : ",\n    ";
      out += json_string(fields[f].first);
      out += ": ";
      out += fields[f].second;
    }
    out += "\n  }";
  }
  out += "\n]";
  return out;
}

}  // namespace

std::optional<SourceList> parse_calendar_sources(std::string_view text) {
  return parse_array<Source>(text, [](const Fields& f, Source& s) {
    // id, name, url, color and enabled are required. lastSync and error may be missing or null.
    if (!f.text("id", s.id) || !f.text("name", s.name) || !f.text("url", s.url) || !f.text("color", s.color) ||
        !f.flag("enabled", s.enabled) || !f.opt_i64("lastSync", s.last_sync) || !f.opt_text("error", s.error))
      return false;
    // count may be missing, leaving 0. When present it must be a non-negative integer.
    if (const JsonIn* count = f.find("count")) {
      if (!count->is_number_unsigned()) return false;
      s.count = count->get<std::uint64_t>();
    }
    return true;
  });
}

std::optional<OccurrenceCache> parse_calendar_cache(std::string_view text) {
  auto json = parse_strict(text);
  if (!json || !json->is_array()) return std::nullopt;
  OccurrenceCache out;
  for (const JsonIn& entry : *json) {
    // Each entry is a two-element array [source id, [occurrences]], the shape
    // serialize_calendar_cache writes.
    if (!entry.is_array() || entry.size() != 2 || !entry[0].is_string() || !entry[1].is_array()) return std::nullopt;
    CacheEntry e{entry[0].get<std::string>(), {}};
    for (const JsonIn& item : entry[1]) {
      if (!item.is_object()) return std::nullopt;
      Fields f{item};
      CachedOccurrence o;
      // Every field is required except location and join_url, which may also be null.
      if (!f.text("uid", o.uid) || !f.text("title", o.title) || !f.i64("start", o.start) || !f.i64("end", o.end) ||
          !f.flag("all_day", o.all_day) || !f.opt_text("location", o.location) || !f.opt_text("join_url", o.join_url))
        return std::nullopt;
      e.occurrences.push_back(std::move(o));
    }
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<LocalEventList> parse_local_events(std::string_view text) {
  return parse_array<CalendarEvent>(text, [](const Fields& f, CalendarEvent& e) {
    // minutes must be a non-negative integer that fits in 32 bits. Values of 1440 and above still
    // parse here; the list drops them later. An empty day string is accepted.
    const JsonIn* minutes = f.find("minutes");
    if (!minutes || !minutes->is_number_unsigned() ||
        minutes->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
      return false;
    e.minutes = static_cast<std::uint32_t>(minutes->get<std::uint64_t>());
    return f.text("id", e.id) && f.text("title", e.title) && f.text("color", e.color) && f.text("day", e.day);
  });
}

// The field order is fixed, and count is always written, even when it is 0.
std::string serialize_calendar_sources(const SourceList& sources) {
  return pretty_array(sources, [](const Source& s) {
    return std::vector<std::pair<std::string, std::string>>{
        {"id", json_string(s.id)},
        {"name", json_string(s.name)},
        {"url", json_string(s.url)},
        {"color", json_string(s.color)},
        {"enabled", s.enabled ? "true" : "false"},
        {"lastSync", opt_int(s.last_sync)},
        {"error", opt_string(s.error)},
        {"count", std::to_string(s.count)},
    };
  });
}

std::string serialize_local_events(const LocalEventList& events) {
  return pretty_array(events, [](const CalendarEvent& e) {
    return std::vector<std::pair<std::string, std::string>>{
        {"id", json_string(e.id)},         {"title", json_string(e.title)}, {"minutes", std::to_string(e.minutes)},
        {"color", json_string(e.color)},   {"day", json_string(e.day)},
    };
  });
}

// No whitespace at all. An empty cache gives "[]", and one entry gives [\"id\",[{…},{…}]] inside
// the outer brackets.
std::string serialize_calendar_cache(const OccurrenceCache& cache) {
  std::string out = "[";
  for (size_t i = 0; i < cache.size(); ++i) {
    if (i) out += ',';
    out += '[';
    out += json_string(cache[i].source_id);
    out += ",[";
    const auto& list = cache[i].occurrences;
    for (size_t k = 0; k < list.size(); ++k) {
      const CachedOccurrence& o = list[k];
      if (k) out += ',';
      out += "{\"uid\":" + json_string(o.uid);
      out += ",\"title\":" + json_string(o.title);
      out += ",\"start\":" + std::to_string(o.start);
      out += ",\"end\":" + std::to_string(o.end);
      out += ",\"all_day\":";
      out += o.all_day ? "true" : "false";
      out += ",\"location\":" + opt_string(o.location);
      out += ",\"join_url\":" + opt_string(o.join_url);
      out += '}';
    }
    out += "]]";
  }
  out += ']';
  return out;
}

std::string host_of_url(std::string_view url) {
  std::string_view rest = url;
  if (size_t scheme = url.find("://"); scheme != std::string_view::npos) {
    rest = url.substr(scheme + 3);
    if (size_t next = rest.find("://"); next != std::string_view::npos) rest = rest.substr(0, next);
  }
  // Without a scheme, the text up to the first "/" is taken as it is.
  rest = rest.substr(0, rest.find('/'));
  // Never show a password pasted into the link.
  if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return std::string(rest);
}

// The summary carries the host in place of the url, so the full link is not passed to the page.
SourceSummary source_to_summary(const Source& s) {
  return {s.id, s.name, host_of_url(s.url), s.color, s.enabled, s.last_sync, s.error, s.count};
}

Json summary_json(const SourceSummary& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["name"] = s.name;
  j["host"] = s.host;
  j["color"] = s.color;
  j["enabled"] = s.enabled;
  j["lastSync"] = json_opt(s.last_sync);
  j["error"] = json_opt(s.error);
  j["count"] = s.count;
  return j;
}

Json event_json(const CalendarEvent& e) {
  Json j = Json::object();
  j["id"] = e.id;
  j["title"] = e.title;
  j["minutes"] = e.minutes;
  j["color"] = e.color;
  j["day"] = e.day;
  return j;
}

// Each path lambda keeps its own copy of folder. clock_ and sources are declared before cache, so
// both exist before cache's tidy hook can use them.
CalendarFiles::CalendarFiles(std::function<fs::path()> folder, std::chrono::milliseconds lock_wait, const Clock& clock)
    : clock_(clock),
      subscriptions_lock_(
          std::make_shared<FileLock>([folder] { return folder() / "calendars.json.lock"; }, lock_wait)),
      local_events_lock_(std::make_shared<FileLock>([folder] { return folder() / "calendar.json.lock"; }, lock_wait)),
      sources([folder] { return folder() / "calendars.json"; }, subscriptions_lock_, parse_calendar_sources,
              serialize_calendar_sources, {}, clock),
      cache([folder] { return folder() / "calendar-cache.json"; }, subscriptions_lock_, parse_calendar_cache,
            serialize_calendar_cache, [this](OccurrenceCache& c) { tidy_cache(c); }, clock),
      local_events([folder] { return folder() / "calendar.json"; }, local_events_lock_, parse_local_events,
                   serialize_local_events, {}, clock) {}

void CalendarFiles::tidy_cache(OccurrenceCache& entries) {
  // The set of listed ids is gathered first, then every cache entry whose id is not in it is
  // erased.
  if (!sources.read_cleanly()) return;  // an unreadable list: keep every entry
  std::set<std::string> ids;
  sources.view([&](const SourceList& list) {
    for (const Source& s : list) ids.insert(s.id);
  });
  std::erase_if(entries, [&](const CacheEntry& e) { return !ids.contains(e.source_id); });
  // A cache written before a feed's bounds existed may hold hundreds of thousands of occurrences.
  for (CacheEntry& e : entries) keep_nearest_occurrences(e.occurrences, static_cast<std::int64_t>(clock_.unix_ms()));
}

Status CalendarFiles::change_subscriptions(const std::function<Status(SourceList&, OccurrenceCache&)>& change) {
  // The shared lock is held from reading both files through the last commit or undo, so no other
  // change can interleave.
  std::lock_guard guard(*subscriptions_lock_);
  auto list = sources.begin_change();
  if (!list) return fail(list.error());
  auto entries = cache.begin_change();
  if (!entries) return fail(entries.error());
  // change works on copies, so a refusal or failure leaves the process's copies as they were.
  SourceList next_list = *list;
  OccurrenceCache next_entries = *entries;
  if (Status allowed = change(next_list, next_entries); !allowed) return allowed;

  std::optional<StagedFile> staged_entries, staged_list;
  // A file is staged only when its content changed. Both are staged before either is put in place,
  // so a staging failure leaves both files untouched.
  if (next_entries != *entries) {
    auto staged = cache.stage(next_entries);
    if (!staged) return fail(staged.error());
    staged_entries.emplace(std::move(*staged));
  }
  if (next_list != *list) {
    auto staged = sources.stage(next_list);
    if (!staged) return fail(staged.error());
    staged_list.emplace(std::move(*staged));
  }
  auto status_of = [](const Result<Replacement>& put) -> Status {
    if (!put) return fail(put.error());
    return {};
  };
  // When only one file changed it is committed alone, without an undo record.
  if (!staged_list) {
    if (!staged_entries) return {};
    return status_of(cache.commit(std::move(*staged_entries), std::move(next_entries)));
  }
  if (!staged_entries) return status_of(sources.commit(std::move(*staged_list), std::move(next_list)));
  // Both files change. The order decides what a process stopped between the two renames leaves,
  // and what another process reads meanwhile: a cache entry that the list does not name, which
  // reading drops. So the list goes first when a subscription goes, the cache first otherwise.
  // When the second cannot be put in place, the first is put back: a refused change leaves both
  // files as they were.
  const bool list_first = std::any_of(list->begin(), list->end(), [&](const Source& before) {
    return std::none_of(next_list.begin(), next_list.end(), [&](const Source& s) { return s.id == before.id; });
  });
  // undoable commits return the Replacement that undo needs to put the first file back.
  auto put_list = [&] { return sources.commit(std::move(*staged_list), std::move(next_list), /*undoable=*/true); };
  auto put_cache = [&] { return cache.commit(std::move(*staged_entries), std::move(next_entries), true); };
  auto first = list_first ? put_list() : put_cache();
  if (!first) return fail(first.error());
  auto second = list_first ? put_cache() : put_list();
  if (second) return {};
  const Status undone = list_first ? sources.undo(*first) : cache.undo(*first);
  // When putting the first file back also fails, both errors are reported, joined by "; ".
  if (!undone) return fail(second.error() + "; " + undone.error());
  return fail(second.error());
}

std::vector<SourceSummary> CalendarFiles::list_source_summaries() {
  // The file reads come before unsaved_mutex_ is taken, keeping that mutex after the files' locks.
  const SourceList list = sources.load();
  std::map<std::string, std::uint64_t> stored;
  cache.view([&](const OccurrenceCache& entries) {
    // A duplicated source id in the cache keeps the size of its last entry.
    for (const CacheEntry& e : entries) stored[e.source_id] = e.occurrences.size();
  });
  std::vector<SourceSummary> out;
  std::lock_guard guard(unsaved_mutex_);
  for (const Source& s : list) {
    SourceSummary summary = source_to_summary(s);
    // What the list shows of it: none when its entry is missing or the cache cannot be read.
    const auto it = stored.find(s.id);
    summary.count = it == stored.end() ? 0 : it->second;
    // An unsaved error replaces the stored one only while it still matches the subscription's last
    // sync.
    if (auto error = unsaved_error_locked(s)) summary.error = std::move(error);
    out.push_back(std::move(summary));
  }
  return out;
}

// Every entry with this id is removed before the new one is appended. The id is therefore listed
// once, at the end.
Status CalendarFiles::store_source_occurrences(const std::string& source_id, std::vector<CachedOccurrence> occurrences) {
  return cache.update([&](OccurrenceCache& entries) {
    std::erase_if(entries, [&](const CacheEntry& e) { return e.source_id == source_id; });
    entries.push_back({source_id, std::move(occurrences)});
  });
}

void CalendarFiles::keep_unsaved_error(const Source& source, std::string sentence) {
  std::lock_guard guard(unsaved_mutex_);
  // The subscription's last_sync is recorded with the sentence, so a later different sync hides
  // it. A second call for the same id overwrites the first.
  unsaved_errors_[source.id] = {std::move(sentence), source.last_sync};
}

void CalendarFiles::forget_unsaved_error(const std::string& source_id) {
  std::lock_guard guard(unsaved_mutex_);
  unsaved_errors_.erase(source_id);
}

// Falls back to the error stored in the file when no matching unsaved error exists.
std::optional<std::string> CalendarFiles::shown_error(const Source& source) {
  std::lock_guard guard(unsaved_mutex_);
  if (auto error = unsaved_error_locked(source)) return error;
  return source.error;
}

// The caller must hold unsaved_mutex_. A stale entry is ignored here but stays in the map until
// forgotten.
std::optional<std::string> CalendarFiles::unsaved_error_locked(const Source& source) const {
  auto it = unsaved_errors_.find(source.id);
  // A sync written since (by another process) is newer than what could not be written here.
  if (it == unsaved_errors_.end() || it->second.last_sync != source.last_sync) return std::nullopt;
  return it->second.sentence;
}

std::string calendar_write_refusal(const std::string& reason) {
  // For a reason "disk full" this gives "The calendar could not be saved (disk full).".
  return "The calendar could not be saved (" + reason + ").";
}

// Never destroyed: the refresh thread and blocking-pool commands may still be using it while the
// process exits.
CalendarFiles& calendar_files() {
  // The static pointer is initialised once, safely across threads, with the default lock wait and
  // clock. data_dir() is called on every file access, not only here.
  static CalendarFiles* files = new CalendarFiles([] { return data_dir(); });
  return *files;
}

}  // namespace quorvel

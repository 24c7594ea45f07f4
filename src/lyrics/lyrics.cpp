/*
 * Looks up a track's lyrics with an in-process cache of one entry. fetch_track_lyrics returns the
 * cached answer when title, artist and album match the last request. Otherwise lookup asks the
 * service's exact-match endpoint and, when that answer is not a success, runs a free-text search
 * and keeps the hit that score_lyrics_candidate costs lowest. parse_lyrics_record turns either
 * kind of record into trimmed plain text and time-sorted synced lines. The cache is replaced after
 * every lookup, empty answers included.
 */
#include "lyrics/lyrics.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include "common/json_read.hpp"
#include "convert/unicode.hpp"

namespace quorvel {

namespace {

// application/x-www-form-urlencoded, as browsers write query parameters.
std::string form_encode(std::string_view text) {
  // Each other byte is written as two hex digits from this table, e.g. '/' (0x2F) becomes "%2F",
  // and each byte of a multi-byte UTF-8 character is encoded on its own.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '*') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// A decimal number as the whole text: sign, digits, fraction, exponent, "inf" or "nan".
std::optional<double> parse_decimal(std::string_view text) {
  // from_chars rejects a leading '+', so it is stripped here; "+-5" must not then slip through as
  // -5, and a lone "+" leaves an empty text that is refused below.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double value = 0.0;
  // The end must reach the whole text, so "12.5s" is refused rather than read as 12.5.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A–Z are folded; any other bytes, non-ASCII letters included, must match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string duration_text(double seconds) {
  // The value is rounded to whole seconds first (215.6 gives "216"); 400 bytes hold even the
  // largest double in fixed notation, which has 309 integer digits.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::round(seconds), std::chars_format::fixed, 0);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

// Every line of the text, split at line feeds.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    // Every segment is kept, so "a\nb\n" gives "a", "b" and a final empty line.
    std::size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) return lines;
    start = nl + 1;
  }
}

std::optional<double> tag_seconds(std::string_view tag) {
  // Minutes come before the first colon and seconds sit between the first and a second colon;
  // anything after that is ignored. "01:23.45" gives 83.45, a tag with no colon is whole minutes,
  // and a tag such as "ar:Name" fails to parse and yields nullopt.
  std::size_t colon = tag.find(':');
  std::string_view minutes = tag.substr(0, colon);
  std::string_view seconds = "0";
  if (colon != std::string_view::npos) {
    std::string_view after = tag.substr(colon + 1);
    seconds = after.substr(0, after.find(':'));
  }
  auto m = parse_decimal(minutes);
  auto s = parse_decimal(seconds);
  if (!m || !s || !std::isfinite(*m) || !std::isfinite(*s)) return std::nullopt;
  return *m * 60.0 + *s;
}

struct LyricsCache {
  std::mutex mutex;
  std::optional<std::pair<std::string, LyricsResult>> entry;
};

LyricsCache& lyrics_cache() {
  // Never deleted, so the cache is not destroyed at exit while pool jobs may still use it.
  static LyricsCache* const cache = new LyricsCache();  // outlives pool jobs at exit
  return *cache;
}

LyricsResult lookup(const std::string& title, const std::string& artist, const std::string& album,
                    std::optional<double> duration, const HttpClientOptions& options) {
  auto client = HttpClient::create(options);
  if (!client) return {};
  const std::string base = lyrics_base_url();
  std::string query = "track_name=" + form_encode(title) + "&artist_name=" + form_encode(artist) +
                      "&album_name=" + form_encode(album);
  if (duration) query += "&duration=" + duration_text(*duration);
  // A request that fails outright ends the lookup with an empty answer; only a reply that is not a
  // success goes on to the search.
  HttpResult got = client->get(base + "/api/get?" + query);
  if (!got) return {};
  if (got->is_success()) {
    auto record = parse_json(got->body);
    // A successful reply that is not JSON yields a default result, with ok false.
    return record ? parse_lyrics_record(*record) : LyricsResult{};
  }
  // Not found (or any other refusal): search, and rank the hits here.
  HttpResult found = client->get(base + "/api/search?q=" + form_encode(artist + " " + title));
  if (!found) return {};
  auto hits = parse_json(found->body);
  if (!hits || !hits->is_array() || hits->empty()) return {};
  const JsonIn* best = &hits->front();
  double best_cost = score_lyrics_candidate(*best, title, artist, duration);
  for (std::size_t i = 1; i < hits->size(); ++i) {
    double cost = score_lyrics_candidate((*hits)[i], title, artist, duration);
    // The strict comparison keeps the earliest hit among equal costs.
    if (best_cost > cost) {
      best = &(*hits)[i];
      best_cost = cost;
    }
  }
  return parse_lyrics_record(*best);
}

}  // namespace

Json lyrics_result_json(const LyricsResult& r) {
  Json synced = Json::array();
  for (const SyncedLine& line : r.synced) {
    Json l = Json::object();
    l["at"] = json_f64(line.at);
    l["text"] = line.text;
    synced.push_back(std::move(l));
  }
  Json j = Json::object();
  j["ok"] = r.ok;
  j["instrumental"] = r.instrumental;
  j["synced"] = std::move(synced);
  j["plain"] = r.plain;
  return j;
}

LyricsResult parse_lyrics_record(const JsonIn& record) {
  LyricsResult r;
  r.instrumental = json_bool(record, "instrumental").value_or(false);
  r.plain = trim_unicode(json_text(record, "plainLyrics").value_or(""));
  double offset = 0.0;
  if (auto text = json_text(record, "syncedLyrics")) {
    for (std::string_view raw : split_lines(*text)) {
      std::string line = trim_unicode(raw);
      std::string_view view = line;
      // An offset in milliseconds shifts every later line: "[offset:500]" adds 0.5 s. A value that
      // does not parse resets it to 0, and the offset line is never a lyric line, even without its
      // closing bracket.
      if (view.starts_with("[offset:")) {
        std::size_t close = view.find(']', 8);
        if (close != std::string_view::npos) {
          auto ms = parse_decimal(trim_unicode(view.substr(8, close - 8)));
          offset = ms ? *ms / 1000.0 : 0.0;
        }
        continue;
      }
      std::vector<double> times;
      std::string rest = line;
      // Leading tags are peeled off one by one: "[00:12.00][01:30.00] Chorus" gives times 12 and
      // 90 and two entries with text "Chorus". A non-time tag is consumed without a time, so a
      // line with only such tags, or no tag at all, adds nothing.
      for (;;) {
        if (!rest.starts_with('[')) break;
        std::size_t close = rest.find(']');
        if (close == std::string::npos) break;
        if (auto t = tag_seconds(std::string_view(rest).substr(1, close - 1))) times.push_back(*t);
        rest = trim_unicode(std::string_view(rest).substr(close + 1));
      }
      for (double t : times) {
        double at = t + offset;
        // A time pushed below zero by a negative offset becomes 0, and a NaN (possible from an
        // offset of "nan") also becomes 0.
        r.synced.push_back({std::isnan(at) ? 0.0 : std::max(at, 0.0), rest});
      }
    }
  }
  // Stable, so lines sharing a time keep their order in the text.
  std::stable_sort(r.synced.begin(), r.synced.end(),
                   [](const SyncedLine& a, const SyncedLine& b) { return a.at < b.at; });
  r.ok = !r.plain.empty() || r.instrumental || !r.synced.empty();
  return r;
}

double score_lyrics_candidate(const JsonIn& record, std::string_view title, std::string_view artist,
                              std::optional<double> duration) {
  auto synced = json_text(record, "syncedLyrics");
  // A hit with no synced text starts at 1000, far above the 80 that title and artist mismatches
  // can add.
  double cost = synced && !trim_unicode(*synced).empty() ? 0.0 : 1000.0;
  if (duration) {
    // A hit with no duration counts as 30 s off; a 200 s request and a 195 s hit with matching
    // names and synced text costs 5.
    double c = json_number(record, "duration").value_or(*duration + 30.0);
    cost += std::fabs(c - *duration);
  }
  // The hit's title is compared untrimmed against the trimmed request, folding ASCII case only.
  if (!equals_ignoring_ascii_case(json_text(record, "trackName").value_or(""), trim_unicode(title))) cost += 40.0;
  std::string a = unicode_casefold(json_text(record, "artistName").value_or(""));
  std::string w = unicode_casefold(trim_unicode(artist));
  // Either artist containing the other is a match ("Queen" against "Queen & David Bowie"); an
  // empty requested artist never costs, and neither does an empty artist on the hit, since every
  // text contains the empty one.
  if (!w.empty() && a.find(w) == std::string::npos && w.find(a) == std::string::npos) cost += 40.0;
  return cost;
}

std::string lyrics_base_url() { return service_base_url("QUORVEL_LYRICS_URL", kDefaultLyricsUrl); }

HttpClientOptions lyrics_client_options() {
  HttpClientOptions options;
  options.total_timeout = std::chrono::seconds(8);
  options.user_agent = std::string(kLyricsUserAgent);
  options.max_body_bytes = kLyricsReplyCap;
  return options;
}

LyricsResult fetch_track_lyrics(const std::string& title, const std::string& artist, const std::string& album,
                                std::optional<double> duration, const HttpClientOptions& options) {
  const std::string key = title + "|" + artist + "|" + album;
  LyricsCache& cache = lyrics_cache();
  {
    std::lock_guard lock(cache.mutex);
    // The cached result is copied out while the lock is held.
    if (cache.entry && cache.entry->first == key) return cache.entry->second;
  }
  // The lookup runs without the lock, so concurrent callers may each look up, and the last to
  // finish fills the cache.
  LyricsResult result = lookup(title, artist, album, duration, options);
  {
    std::lock_guard lock(cache.mutex);
    cache.entry = {key, result};
  }
  return result;
}

}  // namespace quorvel

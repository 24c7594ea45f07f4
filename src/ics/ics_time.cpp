/*
 * Parses ICS date-time, duration and UTC-offset values and turns them into instants with the
 * date/tz library. resolve_ics_tzid maps a TZID to a zone by trying, in turn, an IANA name, a
 * Windows zone name through the table, the part after a slash, and finally a fixed offset that the
 * feed's VTIMEZONE declares. ZoneContext caches those results per TZID for ics_value_to_instant.
 * Floating times, dates and unresolved TZIDs fall back to the zone found by system_time_zone.
 * sanitize_utf8 repairs feed text by replacing invalid bytes one at a time.
 */
#include "ics/ics_time.hpp"

#include <date/tz.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <limits>

namespace quorvel::ics {
namespace {

using std::chrono::days;
using std::chrono::seconds;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

// Reads exactly n ASCII digits starting at pos. It returns false, leaving `out` unchanged, when
// the text is too short or holds a non-digit. At most eight digits are read here, so the int
// cannot overflow.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    char c = s[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// "YYYYMMDD" at the start of `s` (exactly eight digits there) as a valid calendar date.
std::optional<date::local_days> read_date8(std::string_view s) {
  int y = 0, m = 0, d = 0;
  if (!digits(s, 0, 4, y) || !digits(s, 4, 2, m) || !digits(s, 6, 2, d)) return std::nullopt;
  date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(m)}, date::day{static_cast<unsigned>(d)}};
  // ok() rejects impossible dates such as month 13 or the 30th of February.
  if (!ymd.ok()) return std::nullopt;
  return date::local_days{ymd};
}

// "YYYYMMDDTHHMMSS" or "YYYYMMDDTHHMM", the whole text.
std::optional<WallTime> read_date_time(std::string_view s) {
  // The length check comes first, so reading s[8] is always in range.
  if (s.size() != 15 && s.size() != 13) return std::nullopt;
  if (s[8] != 'T') return std::nullopt;
  auto day = read_date8(s);
  if (!day) return std::nullopt;
  int h = 0, mi = 0, se = 0;
  if (!digits(s, 9, 2, h) || !digits(s, 11, 2, mi)) return std::nullopt;
  if (s.size() == 15 && !digits(s, 13, 2, se)) return std::nullopt;
  // A seconds value of 60 is rejected. A 13-character value ending T0930 adds 9*3600 + 30*60 =
  // 34200 seconds to its day.
  if (h > 23 || mi > 59 || se > 59) return std::nullopt;
  return WallTime{days{day->time_since_epoch().count()} + seconds{h * 3600 + mi * 60 + se}};
}

// A span of up to this many seconds can still be multiplied by 1000 within a 64-bit integer.
constexpr std::int64_t kMaxSpanSeconds = std::numeric_limits<std::int64_t>::max() / 1000;

struct WindowsZone {
  const char* windows;
  const char* iana;
};

// Maps Windows zone IDs to IANA names. Lookup ignores ASCII case, scans in order, and the first
// match wins.
constexpr std::array<WindowsZone, 72> kWindowsZones = {{
    {"Dateline Standard Time", "Etc/GMT+12"},
    {"Hawaiian Standard Time", "Pacific/Honolulu"},
    {"Alaskan Standard Time", "America/Anchorage"},
    {"Pacific Standard Time", "America/Los_Angeles"},
    {"Pacific Standard Time (Mexico)", "America/Tijuana"},
    {"US Mountain Standard Time", "America/Phoenix"},
    {"Mountain Standard Time", "America/Denver"},
    {"Central America Standard Time", "America/Guatemala"},
    {"Central Standard Time", "America/Chicago"},
    {"Central Standard Time (Mexico)", "America/Mexico_City"},
    {"Canada Central Standard Time", "America/Regina"},
    {"SA Pacific Standard Time", "America/Bogota"},
    {"Eastern Standard Time", "America/New_York"},
    {"US Eastern Standard Time", "America/Indianapolis"},
    {"Venezuela Standard Time", "America/Caracas"},
    {"Atlantic Standard Time", "America/Halifax"},
    {"SA Western Standard Time", "America/La_Paz"},
    {"Pacific SA Standard Time", "America/Santiago"},
    {"Newfoundland Standard Time", "America/St_Johns"},
    {"E. South America Standard Time", "America/Sao_Paulo"},
    {"Argentina Standard Time", "America/Buenos_Aires"},
    {"SA Eastern Standard Time", "America/Cayenne"},
    {"UTC", "Etc/UTC"},
    {"Coordinated Universal Time", "Etc/UTC"},
    {"GMT Standard Time", "Europe/London"},
    {"Greenwich Standard Time", "Atlantic/Reykjavik"},
    {"W. Europe Standard Time", "Europe/Berlin"},
    {"Central Europe Standard Time", "Europe/Budapest"},
    {"Romance Standard Time", "Europe/Paris"},
    {"Central European Standard Time", "Europe/Warsaw"},
    {"W. Central Africa Standard Time", "Africa/Lagos"},
    {"GTB Standard Time", "Europe/Bucharest"},
    {"E. Europe Standard Time", "Europe/Chisinau"},
    {"Egypt Standard Time", "Africa/Cairo"},
    {"FLE Standard Time", "Europe/Kiev"},
    {"Israel Standard Time", "Asia/Jerusalem"},
    {"South Africa Standard Time", "Africa/Johannesburg"},
    {"Turkey Standard Time", "Europe/Istanbul"},
    {"Arabic Standard Time", "Asia/Baghdad"},
    {"Arab Standard Time", "Asia/Riyadh"},
    {"Russian Standard Time", "Europe/Moscow"},
    {"E. Africa Standard Time", "Africa/Nairobi"},
    {"Iran Standard Time", "Asia/Tehran"},
    {"Arabian Standard Time", "Asia/Dubai"},
    {"Azerbaijan Standard Time", "Asia/Baku"},
    {"Afghanistan Standard Time", "Asia/Kabul"},
    {"Pakistan Standard Time", "Asia/Karachi"},
    {"West Asia Standard Time", "Asia/Tashkent"},
    {"India Standard Time", "Asia/Kolkata"},
    {"Sri Lanka Standard Time", "Asia/Colombo"},
    {"Nepal Standard Time", "Asia/Katmandu"},
    {"Central Asia Standard Time", "Asia/Almaty"},
    {"Bangladesh Standard Time", "Asia/Dhaka"},
    {"Myanmar Standard Time", "Asia/Rangoon"},
    {"SE Asia Standard Time", "Asia/Bangkok"},
    {"China Standard Time", "Asia/Shanghai"},
    {"Singapore Standard Time", "Asia/Singapore"},
    {"Malay Peninsula Standard Time", "Asia/Singapore"},
    {"Taipei Standard Time", "Asia/Taipei"},
    {"W. Australia Standard Time", "Australia/Perth"},
    {"Tokyo Standard Time", "Asia/Tokyo"},
    {"Korea Standard Time", "Asia/Seoul"},
    {"Cen. Australia Standard Time", "Australia/Adelaide"},
    {"AUS Central Standard Time", "Australia/Darwin"},
    {"E. Australia Standard Time", "Australia/Brisbane"},
    {"AUS Eastern Standard Time", "Australia/Sydney"},
    {"Tasmania Standard Time", "Australia/Hobart"},
    {"West Pacific Standard Time", "Pacific/Port_Moresby"},
    {"Central Pacific Standard Time", "Pacific/Guadalcanal"},
    {"New Zealand Standard Time", "Pacific/Auckland"},
    {"Fiji Standard Time", "Pacific/Fiji"},
    {"Tonga Standard Time", "Pacific/Tongatapu"},
}};

// The zone name inside a zoneinfo path such as /usr/share/zoneinfo/Europe/Berlin.
std::string_view zoneinfo_suffix(std::string_view path) {
  // Uses the last "zoneinfo/" in the path. It returns an empty view when there is none, and
  // find_iana_zone treats that as no zone.
  auto pos = path.rfind("zoneinfo/");
  return pos == std::string_view::npos ? std::string_view{} : path.substr(pos + 9);
}

}  // namespace

// Names are compared exactly (the reader upper-cases them). A duplicate name replaces the value in
// place and keeps the first position.
void IcsParams::set(std::string name, std::string value) {
  for (auto& [k, v] : items_) {
    if (k == name) {
      v = std::move(value);
      return;
    }
  }
  items_.emplace_back(std::move(name), std::move(value));
}

const std::string* IcsParams::get(std::string_view name) const {
  for (const auto& [k, v] : items_)
    if (k == name) return &v;
  return nullptr;
}

// A value is a date when VALUE=DATE is given in any case, or when it is exactly eight digits. With
// VALUE=DATE only the first eight characters are read, so a trailing time part is ignored. A date
// is kept as the wall time of its midnight.
std::optional<IcsTimeValue> parse_ics_date_value(std::string_view value, const IcsParams& params) {
  value = trim(value);
  const std::string* kind = params.get("VALUE");
  bool as_date = kind && iequals(*kind, "DATE");
  if (!as_date && value.size() == 8) {
    int ignored = 0;
    as_date = digits(value, 0, 8, ignored);
  }
  if (as_date) {
    auto day = read_date8(value.substr(0, 8));
    if (!day) return std::nullopt;
    return IcsTimeValue{IcsTimeValue::Kind::Date, {}, WallTime{day->time_since_epoch()}};
  }
  // A trailing Z makes the value UTC. Otherwise a TZID is stored as written and resolved only when
  // the value is converted, and with no TZID the value is floating.
  bool utc = !value.empty() && value.back() == 'Z';
  if (utc) value.remove_suffix(1);
  auto wall = read_date_time(value);
  if (!wall) return std::nullopt;
  if (utc) return IcsTimeValue{IcsTimeValue::Kind::Utc, {}, *wall};
  if (const std::string* tzid = params.get("TZID")) return IcsTimeValue{IcsTimeValue::Kind::Zoned, *tzid, *wall};
  return IcsTimeValue{IcsTimeValue::Kind::Floating, {}, *wall};
}

// Example: "P1DT2H30M" gives 86400 + 7200 + 1800 = 95400 seconds. The value is rejected for an
// unknown letter, for H, M or S before the T, or for a unit letter with no digits before it.
std::optional<IcsDuration> parse_ics_duration(std::string_view value) {
  value = trim(value);
  bool negative = false;
  if (!value.empty() && value.front() == '-') {
    negative = true;
    value.remove_prefix(1);
  } else if (!value.empty() && value.front() == '+') {
    value.remove_prefix(1);
  }
  if (value.empty() || value.front() != 'P') return std::nullopt;
  value.remove_prefix(1);
  IcsDuration out;
  bool time_part = false;
  bool have_digits = false;
  std::int64_t number = 0;
  bool number_overflow = false;
  for (char c : value) {
    if (c >= '0' && c <= '9') {
      // The check keeps number*10 + digit within int64. On overflow the number stops growing and
      // the value is rejected at its unit letter.
      if (number > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) number_overflow = true;
      else number = number * 10 + (c - '0');
      have_digits = true;
      continue;
    }
    if (c == 'T') {
      time_part = true;
      continue;
    }
    std::int64_t unit = 0;
    switch (c) {
      case 'W': unit = 604800; break;
      case 'D': unit = 86400; break;
      case 'H': unit = time_part ? 3600 : 0; break;
      case 'M': unit = time_part ? 60 : 0; break;
      case 'S': unit = time_part ? 1 : 0; break;
      default: return std::nullopt;
    }
    if (unit == 0 || !have_digits || number_overflow) return std::nullopt;
    // A total above kMaxSpanSeconds sets `overflow` instead of failing, and nothing more is added
    // after that.
    if (number > kMaxSpanSeconds / unit) out.overflow = true;
    else if (!out.overflow) {
      out.seconds += number * unit;
      if (out.seconds > kMaxSpanSeconds) out.overflow = true;
    }
    number = 0;
    have_digits = false;
  }
  if (negative) out.seconds = -out.seconds;
  return out;
}

// "+0530" gives 19800 and "-0800" gives -28800. Characters after the four digits are ignored.
std::optional<std::int32_t> parse_ics_utc_offset(std::string_view value) {
  value = trim(value);
  if (value.empty() || (value[0] != '+' && value[0] != '-')) return std::nullopt;
  int sign = value[0] == '+' ? 1 : -1;
  int hours = 0, minutes = 0;
  if (value.size() < 5 || !digits(value, 1, 2, hours) || !digits(value, 3, 2, minutes)) return std::nullopt;
  std::int32_t offset = sign * (hours * 3600 + minutes * 60);
  // The offset must be strictly less than one day in either direction.
  if (offset <= -86400 || offset >= 86400) return std::nullopt;
  return offset;
}

// date::locate_zone throws for unknown names, and the catch turns that into null. An empty name
// returns null without a lookup.
const date::time_zone* find_iana_zone(std::string_view name) {
  if (name.empty()) return nullptr;
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Tries, in order: TZ (after an optional ':', either as a zone name or as the part after zoneinfo/
// in a path), the target of the /etc/localtime link, the library's current_zone, and then UTC.
const date::time_zone* system_time_zone() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string_view name(tz);
    if (name.front() == ':') name.remove_prefix(1);
    if (auto* zone = find_iana_zone(name)) return zone;
    if (auto* zone = find_iana_zone(zoneinfo_suffix(name))) return zone;
  }
  char buf[4096];
  // readlink does not NUL-terminate, so the byte count n bounds the view.
  ssize_t n = ::readlink("/etc/localtime", buf, sizeof buf - 1);
  if (n > 0) {
    if (auto* zone = find_iana_zone(zoneinfo_suffix(std::string_view(buf, static_cast<size_t>(n))))) return zone;
  }
  // /etc/localtime copied instead of linked: let the library look further (/etc/timezone).
  try {
    if (auto* zone = date::current_zone()) return zone;
  } catch (const std::exception&) {
  }
  // The static is looked up once and then reused by every later call.
  static const date::time_zone* utc = find_iana_zone("Etc/UTC");
  return utc ? utc : date::locate_zone("UTC");
}

const char* windows_zone_to_iana(std::string_view windows_name) {
  for (const auto& row : kWindowsZones)
    if (iequals(row.windows, windows_name)) return row.iana;
  return nullptr;
}

// Example: "Custom/America/New_York" is neither an IANA nor a Windows name. Suffixes are then
// tried from the leftmost slash, so "America/New_York" is found.
IcsZone resolve_ics_tzid(std::string_view tzid, const VtimezoneOffsets& offsets) {
  std::string_view name = trim(tzid);
  while (!name.empty() && name.front() == '"') name.remove_prefix(1);
  while (!name.empty() && name.back() == '"') name.remove_suffix(1);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (auto* zone = find_iana_zone(name)) return {IcsZone::Kind::Named, zone, 0};
  if (const char* iana = windows_zone_to_iana(name)) {
    if (auto* zone = find_iana_zone(iana)) return {IcsZone::Kind::Named, zone, 0};
  }
  for (size_t pos = name.find('/'); pos != std::string_view::npos; pos = name.find('/', pos + 1)) {
    if (auto* zone = find_iana_zone(name.substr(pos + 1))) return {IcsZone::Kind::Named, zone, 0};
  }
  // The VTIMEZONE offsets are looked up with tzid exactly as passed.
  if (auto it = offsets.find(tzid); it != offsets.end()) return {IcsZone::Kind::Fixed, nullptr, it->second};
  // A default IcsZone; ics_value_to_instant converts values that resolve to it in the system zone.
  return {};
}

// With a spring-forward gap from +01:00 to +02:00, a wall time of 02:30 uses +01:00 and gives
// 01:30 UTC. When +02:00 falls back to +01:00, 02:30 is read at +02:00 and gives 00:30 UTC.
Instant wall_to_instant(WallTime wall, const date::time_zone* zone) {
  auto info = zone->get_info(date::local_seconds{wall.time_since_epoch()});
  // unique and ambiguous: `first` is the only or the earlier reading; nonexistent: `first` is the
  // offset in force before the gap.
  return Instant{wall.time_since_epoch() - info.first.offset};
}

WallTime instant_to_wall(Instant instant, const date::time_zone* zone) {
  auto info = zone->get_info(instant);
  // Adds the offset in force at that instant.
  return WallTime{instant.time_since_epoch() + info.offset};
}

// Stores every result, including failed lookups, so each distinct TZID is resolved once per
// context.
const IcsZone& ZoneContext::resolve(const std::string& tzid) {
  auto it = cache_.find(tzid);
  if (it == cache_.end()) it = cache_.emplace(tzid, resolve_ics_tzid(tzid, offsets_)).first;
  return it->second;
}

std::optional<Instant> ics_value_to_instant(const IcsTimeValue& value, ZoneContext& zones) {
  switch (value.kind) {
    case IcsTimeValue::Kind::Utc: return Instant{value.wall.time_since_epoch()};
    case IcsTimeValue::Kind::Zoned: {
      const IcsZone& zone = zones.resolve(value.tzid);
      if (zone.kind == IcsZone::Kind::Named) return wall_to_instant(value.wall, zone.zone);
      // Example: a wall time of 09:00 with a fixed offset of 7200 gives 07:00 UTC.
      if (zone.kind == IcsZone::Kind::Fixed) return Instant{value.wall.time_since_epoch() - seconds{zone.offset}};
      return wall_to_instant(value.wall, zones.system_zone());
    }
    case IcsTimeValue::Kind::Floating:
    // A date becomes midnight of that day in the system zone.
    case IcsTimeValue::Kind::Date: return wall_to_instant(value.wall, zones.system_zone());
  }
  // Reached only for a kind outside the listed ones.
  return std::nullopt;
}

// Builds a fresh context on each call, so no cache is shared between calls.
std::optional<Instant> ics_value_to_instant(const IcsTimeValue& value, const VtimezoneOffsets& offsets) {
  ZoneContext zones(offsets);
  return ics_value_to_instant(value, zones);
}

std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Lead bytes C2–DF start two-byte sequences, E0–EF three and F0–F4 four. C0, C1, F5–FF and
    // lone continuation bytes get length 0 and are invalid.
    size_t len = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
    bool ok = len > 0 && i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    // Second-byte limits reject overlong forms after E0 and F0, surrogates after ED, and values
    // beyond the Unicode range after F4.
    if (ok && len >= 3) {
      unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90))
        ok = false;
    }
    if (ok) {
      out.append(s.substr(i, len));
      i += len;
    } else {
      // Replaces only the one bad byte and steps past it, so the byte that follows is checked
      // again as a possible start.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

}  // namespace quorvel::ics

#pragma once
// Time values of calendar feeds (DATE, DATE-TIME, DURATION, UTC-OFFSET), time-zone resolution of
// TZIDs and placement of values on the UTC time line. Pure apart from reading the tz database.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace date {
class time_zone;
}

namespace quorvel::ics {

// Seconds on the UTC time line, and wall-clock seconds of some zone.
using Instant = std::chrono::sys_seconds;
using WallTime = std::chrono::local_seconds;

// Parameters of one content line; names upper-cased, values unquoted. Later duplicates win.
class IcsParams {
 public:
  void set(std::string name, std::string value);
  const std::string* get(std::string_view name) const;
  bool empty() const { return items_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

struct IcsTimeValue {
  enum class Kind { Utc, Zoned, Floating, Date };
  Kind kind = Kind::Floating;
  std::string tzid;  // Zoned only: the TZID parameter as written
  WallTime wall{};   // date and time of day (midnight for Date); UTC for Utc
};

// TZID -> fixed offset (seconds east of UTC) declared by the feed's VTIMEZONE components.
using VtimezoneOffsets = std::map<std::string, std::int32_t, std::less<>>;

struct IcsZone {
  enum class Kind { Named, Fixed, Unresolved };
  Kind kind = Kind::Unresolved;
  const date::time_zone* zone = nullptr;  // Named
  std::int32_t offset = 0;                // Fixed
};

// DURATION: absent when unreadable; `overflow` when a component or the total leaves the range of
// a millisecond time span (the event is then skipped rather than shown with a made-up length).
struct IcsDuration {
  std::int64_t seconds = 0;
  bool overflow = false;
};

std::optional<IcsTimeValue> parse_ics_date_value(std::string_view value, const IcsParams& params);
std::optional<IcsDuration> parse_ics_duration(std::string_view value);
std::optional<std::int32_t> parse_ics_utc_offset(std::string_view value);

// The zone floating times are read in: $TZ (an IANA name, optionally ":"-prefixed or a zoneinfo
// path), else the zone /etc/localtime links to, else UTC. Never null.
const date::time_zone* system_time_zone();

// Looks a name up in the zone index only (never opened as a path); null when it is no zone.
const date::time_zone* find_iana_zone(std::string_view name);

// Windows zone name -> IANA name, ignoring ASCII case; null when the table has no such row.
const char* windows_zone_to_iana(std::string_view windows_name);

IcsZone resolve_ics_tzid(std::string_view tzid, const VtimezoneOffsets& offsets);

// Wall time in `zone` -> instant. A repeated hour takes the earlier instant; a skipped hour is read
// with the offset before the gap, so it lands that much later on the clock (RFC 5545).
Instant wall_to_instant(WallTime wall, const date::time_zone* zone);
WallTime instant_to_wall(Instant instant, const date::time_zone* zone);

// What placement needs besides the value: the feed's fixed offsets, the system zone, and a cache
// of TZID resolutions (a feed repeats the same few TZIDs thousands of times).
class ZoneContext {
 public:
  explicit ZoneContext(const VtimezoneOffsets& offsets, const date::time_zone* system_zone = system_time_zone())
      : offsets_(offsets), system_(system_zone) {}
  const IcsZone& resolve(const std::string& tzid);
  const date::time_zone* system_zone() const { return system_; }
  const VtimezoneOffsets& offsets() const { return offsets_; }

 private:
  const VtimezoneOffsets& offsets_;
  const date::time_zone* system_;
  std::map<std::string, IcsZone, std::less<>> cache_;
};

std::optional<Instant> ics_value_to_instant(const IcsTimeValue& value, ZoneContext& zones);
std::optional<Instant> ics_value_to_instant(const IcsTimeValue& value, const VtimezoneOffsets& offsets);

// Bytes -> valid UTF-8, each invalid sequence replaced by U+FFFD. ASCII passes through untouched.
std::string sanitize_utf8(std::string_view bytes);

}  // namespace quorvel::ics

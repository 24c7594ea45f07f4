#pragma once
// Time and name helpers of screen-time tracking. Usage times are whole Unix seconds; days are keyed
// by the local calendar date ("2024-03-09"), which compares correctly as text.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/clock.hpp"

namespace quorvel {

// Where the usage half reads the time. Injected so tests can fix the clock and the zone.
class UsageTime {
 public:
  virtual ~UsageTime() = default;
  // Whole Unix seconds, truncated; 0 before 1970.
  virtual std::int64_t now_secs() const = 0;
  // Seconds to add to a Unix time for local wall-clock time: the offset in force right now,
  // also when a past time stamp is converted.
  virtual std::int64_t local_offset_secs() const = 0;
};

// The process's clock and local zone (localtime_r; $TZ is honoured). Thread-safe.
class SystemUsageTime final : public UsageTime {
 public:
  explicit SystemUsageTime(const Clock& clock = system_clock()) : clock_(clock) {}
  std::int64_t now_secs() const override;
  std::int64_t local_offset_secs() const override;

 private:
  const Clock& clock_;
};

const UsageTime& system_usage_time();

// Saturating signed arithmetic: user numbers and clock jumps must never wrap around.
std::int64_t sat_add(std::int64_t a, std::int64_t b);
std::int64_t sat_sub(std::int64_t a, std::int64_t b);
std::int64_t sat_mul(std::int64_t a, std::int64_t b);

// Date of `t` seconds since 1970-01-01 (negative counts as 0) as "YYYY-MM-DD".
std::string format_day_key(std::int64_t t);
// Inverse for keys made by format_day_key: Unix seconds of the date's 00:00 UTC. A missing or
// unreadable part counts as 1970, 1 and 1.
std::int64_t parse_day_key(std::string_view key);
// Local hour 0..23 of `t` for the given offset.
int local_hour(std::int64_t t, std::int64_t offset);
// Strict decimal integer: optional sign, then digits only, within int64.
bool parse_i64(std::string_view text, std::int64_t& out);

// "  Code.EXE " -> "code": trimmed, trailing ".exe" then ".EXE" removed as often as they end the
// text, ASCII capitals lowered.
std::string normalize_app_id(std::string_view name);
bool is_lock_screen_process(std::string_view id);

inline constexpr std::string_view kSelfAppId = "quorvel";

}  // namespace quorvel

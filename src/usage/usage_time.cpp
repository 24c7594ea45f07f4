/*
 * Date, integer and name helpers for usage tracking, built as free functions over whole Unix
 * seconds. A day key is made by turning a second count into a civil date through a day count. It
 * is read back by splitting on dashes and running the inverse conversion. The saturating helpers
 * keep these conversions, and the callers' clock arithmetic, from wrapping. The only state is the
 * clock and zone reached through SystemUsageTime.
 */
#include "usage/usage_time.hpp"

#include <time.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <limits>

namespace quorvel {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Howard Hinnant's days_from_civil / civil_from_days (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Counting the year from March puts the leap day last, so the day-of-year formula needs no leap
  // test. Worked: 1970-01-01 gives y=1969, era=4, yoe=369, doy=306, doe=135080, and the result is
  // 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of days_from_civil: day 0 gives 1970-01-01, and day 1 gives 1970-01-02.
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  // Subtracting 146096 before dividing makes the division floor for negative day counts, not
  // truncate toward zero.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
}

}  // namespace

std::int64_t SystemUsageTime::now_secs() const {
  return static_cast<std::int64_t>(clock_.unix_ms() / 1000);
}

std::int64_t SystemUsageTime::local_offset_secs() const {
  // tzset() first: localtime_r alone may keep a zone read before $TZ changed.
  ::tzset();
  const time_t now = static_cast<time_t>(now_secs());
  struct tm local {};
  // When the conversion fails, the offset is 0 and times read as UTC.
  if (::localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<std::int64_t>(local.tm_gmtoff);
}

const UsageTime& system_usage_time() {
  static const SystemUsageTime* const time = new SystemUsageTime();  // outlives the tracker thread
  return *time;
}

std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // Overflow can only go the way b pushes, so b's sign picks the bound.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
  return r;
}

std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // Subtracting a negative b overflows upward, and a positive b overflows downward.
  if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
  return r;
}

std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // The result's sign is negative exactly when the operands' signs differ.
  if (__builtin_mul_overflow(a, b, &r)) return ((a < 0) != (b < 0)) ? kMin : kMax;
  return r;
}

std::string format_day_key(std::int64_t t) {
  // Negative times clamp to 0, so any time before 1970 formats as "1970-01-01".
  if (t < 0) t = 0;
  std::int64_t y;
  unsigned m, d;
  civil_from_days(t / 86400, y, m, d);
  char buf[48];
  // A 48-byte buffer holds the longest year an int64 day count can produce, plus the month and
  // day.
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
  return buf;
}

bool parse_i64(std::string_view text, std::int64_t& out) {
  if (text.empty()) return false;
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // Accumulate negatively so that the minimum value parses too.
  std::int64_t value = 0;
  for (char c : text) {
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) return false;
  }
  if (!negative) {
    // For the minimum value, negation would overflow: "9223372036854775808" without a minus sign
    // is rejected here.
    if (value == kMin) return false;
    value = -value;
  }
  out = value;
  return true;
}

std::int64_t parse_day_key(std::string_view key) {
  std::array<std::int64_t, 3> parts{1970, 1, 1};
  size_t index = 0;
  size_t start = 0;
  while (index < 3) {
    const size_t dash = key.find('-', start);
    // A leading dash gives an empty first part, so "-5-01-01" keeps year 1970 and reads month 5,
    // day 1.
    const std::string_view part = key.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    std::int64_t v;
    // A part that does not parse keeps its default, and parts after the third are never read.
    if (parse_i64(part, v)) parts[index] = v;
    ++index;
    if (dash == std::string_view::npos) break;
    start = dash + 1;
  }
  // Absurd parts come only from hand-edited files; keep the arithmetic inside int64.
  const auto clamp = [](std::int64_t v, std::int64_t lo, std::int64_t hi) { return v < lo ? lo : v > hi ? hi : v; };
  const std::int64_t days = days_from_civil(clamp(parts[0], -1'000'000'000, 1'000'000'000), clamp(parts[1], -1'000'000, 1'000'000),
                                            clamp(parts[2], -1'000'000'000, 1'000'000'000));
  return sat_mul(days, 86400);
}

int local_hour(std::int64_t t, std::int64_t offset) {
  // Division truncates toward zero, and the next step folds negative results: t=-7200 with offset
  // 0 gives hours -2, so h is 22.
  const std::int64_t hours = sat_add(t, offset) / 3600;
  std::int64_t h = hours % 24;
  if (h < 0) h += 24;
  return static_cast<int>(h);
}

std::string normalize_app_id(std::string_view name) {
  while (!name.empty() && is_space(name.front())) name.remove_prefix(1);
  while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
  while (name.ends_with(".exe")) name.remove_suffix(4);
  while (name.ends_with(".EXE")) name.remove_suffix(4);
  std::string id(name);
  // Only ASCII capitals are lowered, so "App.Exe" keeps its suffix and becomes "app.exe".
  for (char& c : id)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return id;
}

bool is_lock_screen_process(std::string_view id) {
  return id == "lockapp" || id == "logonui" || id == "scrnsave" || id == "scrnsave.scr";
}

}  // namespace quorvel

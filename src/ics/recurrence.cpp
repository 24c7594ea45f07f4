#include "ics/recurrence.hpp"

#include <date/tz.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <limits>
#include <numeric>
#include <queue>
#include <string>
#include <unordered_map>

namespace quorvel::ics {
namespace {

using std::chrono::seconds;

constexpr std::int64_t kDay = 86'400;
// The Gregorian calendar repeats itself every 400 years: 146,097 days, 20,871 weeks, 4,800 months.
constexpr std::int64_t kCycleDays = 146'097;
constexpr std::int64_t kCycleWeeks = 20'871;
constexpr std::int64_t kCycleMonths = 4'800;
constexpr std::int64_t kCycleYears = 400;
// RFC 5545 sets no bound on INTERVAL or COUNT. From these on they say the same for any calendar
// that can be shown (one instance a second from year 1 to 9999 is some 3 * 10^11): an interval
// that long repeats nothing after DTSTART, and a count that large ends nothing.
constexpr std::int64_t kMaxInterval = 1'000'000'000'000;
constexpr std::int64_t kMaxCount = std::int64_t{1} << 60;
constexpr int kLastYear = 9999;  // what a DATE value can name

// ---- civil calendar on day numbers (days since 1970-01-01) ----

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t floor_mod(std::int64_t a, std::int64_t b) { return a - floor_div(a, b) * b; }
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

struct Civil {
  std::int64_t year;
  int month;  // 1..12
  int day;    // 1..31
};

std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * kCycleDays + doe - 719'468;
}

Civil civil_from_days(std::int64_t z) {
  z += 719'468;
  const std::int64_t era = floor_div(z, kCycleDays);
  const std::int64_t doe = z - era * kCycleDays;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in_month(std::int64_t y, int m) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : kDays[static_cast<std::size_t>(m - 1)];
}
int year_length(std::int64_t y) { return is_leap(y) ? 366 : 365; }
int weekday_of(std::int64_t day) { return static_cast<int>(floor_mod(day + 3, 7)); }  // 1970-01-01: Thursday

// ---- reading ----

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t next = s.find(sep, pos);
    out.push_back(s.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos));
    if (next == std::string_view::npos) return out;
    pos = next + 1;
  }
}

// Digits with an optional sign, of any length; a size beyond `ceiling` reads as `ceiling` (with the
// sign). Nothing when empty or not a number.
std::optional<std::int64_t> read_integer(std::string_view s, bool allow_sign, std::int64_t ceiling) {
  bool negative = false;
  if (allow_sign && !s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    v = v > (ceiling - digit) / 10 ? ceiling : v * 10 + digit;
  }
  return negative ? -v : v;
}

// An integer within [-max, max] (or [0, max] without sign); nothing beyond.
std::optional<std::int64_t> read_bounded(std::string_view s, bool allow_sign, std::int64_t max) {
  auto v = read_integer(s, allow_sign, max + 1);
  if (!v || *v > max || *v < -max) return std::nullopt;
  return v;
}

std::optional<int> read_weekday(std::string_view s) {
  static constexpr std::array<std::string_view, 7> kNames = {"mo", "tu", "we", "th", "fr", "sa", "su"};
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (iequals(s, kNames[i])) return static_cast<int>(i);
  return std::nullopt;
}

// A comma list of integers, each within [-max, max] (or [min_positive, max] without sign), not 0
// unless `zero_ok`.
std::optional<std::vector<int>> read_int_list(std::string_view value, int max, bool signed_values, bool zero_ok) {
  std::vector<int> out;
  for (std::string_view item : split(value, ',')) {
    auto v = read_bounded(item, signed_values, max);
    if (!v || (*v == 0 && !zero_ok)) return std::nullopt;
    out.push_back(static_cast<int>(*v));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<Frequency> read_frequency(std::string_view s) {
  static constexpr std::array<std::pair<std::string_view, Frequency>, 7> kNames = {{
      {"secondly", Frequency::Secondly},
      {"minutely", Frequency::Minutely},
      {"hourly", Frequency::Hourly},
      {"daily", Frequency::Daily},
      {"weekly", Frequency::Weekly},
      {"monthly", Frequency::Monthly},
      {"yearly", Frequency::Yearly},
  }};
  for (const auto& [name, f] : kNames)
    if (iequals(s, name)) return f;
  return std::nullopt;
}

std::optional<RuleUntil> read_until(std::string_view s) {
  auto v = parse_ics_date_value(s, IcsParams{});
  if (!v) return std::nullopt;
  switch (v->kind) {
    case IcsTimeValue::Kind::Date: return RuleUntil{RuleUntil::Kind::Date, v->wall};
    case IcsTimeValue::Kind::Utc: return RuleUntil{RuleUntil::Kind::Utc, v->wall};
    default: return RuleUntil{RuleUntil::Kind::Wall, v->wall};
  }
}

}  // namespace

std::optional<RecurrenceRule> parse_recurrence_rule(std::string_view text) {
  RecurrenceRule rule;
  std::optional<Frequency> freq;
  bool counted = false;  // COUNT given, also one too large to keep
  std::vector<std::string_view> seen;
  for (std::string_view part : split(text, ';')) {
    if (part.empty()) continue;
    const std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view name = part.substr(0, eq), value = part.substr(eq + 1);
    for (std::string_view s : seen)
      if (iequals(s, name)) return std::nullopt;
    seen.push_back(name);
    if (value.empty()) return std::nullopt;

    if (iequals(name, "FREQ")) {
      if (!(freq = read_frequency(value))) return std::nullopt;
    } else if (iequals(name, "INTERVAL")) {
      auto v = read_integer(value, false, kMaxInterval);
      if (!v || *v < 1) return std::nullopt;
      rule.interval = *v;
    } else if (iequals(name, "COUNT")) {
      auto v = read_integer(value, false, kMaxCount);
      if (!v || *v < 1) return std::nullopt;
      counted = true;
      if (*v < kMaxCount) rule.count = *v;
    } else if (iequals(name, "UNTIL")) {
      if (!(rule.until = read_until(value))) return std::nullopt;
    } else if (iequals(name, "WKST")) {
      auto d = read_weekday(value);
      if (!d) return std::nullopt;
      rule.wkst = *d;
    } else if (iequals(name, "BYSECOND")) {
      // 60 names a leap second, which no instant here can be: the rule is not usable.
      auto v = read_int_list(value, 59, false, true);
      if (!v) return std::nullopt;
      rule.by_second = *v;
    } else if (iequals(name, "BYMINUTE")) {
      auto v = read_int_list(value, 59, false, true);
      if (!v) return std::nullopt;
      rule.by_minute = *v;
    } else if (iequals(name, "BYHOUR")) {
      auto v = read_int_list(value, 23, false, true);
      if (!v) return std::nullopt;
      rule.by_hour = *v;
    } else if (iequals(name, "BYDAY")) {
      for (std::string_view item : split(value, ',')) {
        if (item.size() < 2) return std::nullopt;
        auto day = read_weekday(item.substr(item.size() - 2));
        if (!day) return std::nullopt;
        int ordinal = 0;
        if (item.size() > 2) {
          auto n = read_bounded(item.substr(0, item.size() - 2), true, 53);
          if (!n || *n == 0) return std::nullopt;
          ordinal = static_cast<int>(*n);
        }
        WeekdayNum w{ordinal, *day};
        if (std::find(rule.by_day.begin(), rule.by_day.end(), w) == rule.by_day.end()) rule.by_day.push_back(w);
      }
    } else if (iequals(name, "BYMONTHDAY")) {
      auto v = read_int_list(value, 31, true, false);
      if (!v) return std::nullopt;
      rule.by_month_day = *v;
    } else if (iequals(name, "BYYEARDAY")) {
      auto v = read_int_list(value, 366, true, false);
      if (!v) return std::nullopt;
      rule.by_year_day = *v;
    } else if (iequals(name, "BYWEEKNO")) {
      auto v = read_int_list(value, 53, true, false);
      if (!v) return std::nullopt;
      rule.by_week_no = *v;
    } else if (iequals(name, "BYMONTH")) {
      auto v = read_int_list(value, 12, false, false);
      if (!v) return std::nullopt;
      rule.by_month = *v;
    } else if (iequals(name, "BYSETPOS")) {
      auto v = read_int_list(value, 366, true, false);
      if (!v) return std::nullopt;
      rule.by_set_pos = *v;
    } else {
      return std::nullopt;
    }
  }
  if (!freq) return std::nullopt;
  rule.freq = *freq;
  const Frequency f = rule.freq;
  if (counted && rule.until) return std::nullopt;
  const bool ordinals = std::any_of(rule.by_day.begin(), rule.by_day.end(), [](const WeekdayNum& w) { return w.ordinal; });
  if (ordinals && (!(f == Frequency::Monthly || f == Frequency::Yearly) || !rule.by_week_no.empty())) return std::nullopt;
  if (!rule.by_month_day.empty() && f == Frequency::Weekly) return std::nullopt;
  if (!rule.by_year_day.empty() && (f == Frequency::Daily || f == Frequency::Weekly || f == Frequency::Monthly))
    return std::nullopt;
  if (!rule.by_week_no.empty() && f != Frequency::Yearly) return std::nullopt;
  const bool other_by = !rule.by_second.empty() || !rule.by_minute.empty() || !rule.by_hour.empty() ||
                        !rule.by_day.empty() || !rule.by_month_day.empty() || !rule.by_year_day.empty() ||
                        !rule.by_week_no.empty() || !rule.by_month.empty();
  if (!rule.by_set_pos.empty() && !other_by) return std::nullopt;
  return rule;
}

namespace {

// ---- the rule with RFC 5545's defaults filled in from DTSTART, ready to test days ----

struct DayFilter {
  std::uint16_t months = 0;  // bit m set: month m allowed; 0: any
  bool has_month_day = false;
  std::uint32_t month_day_pos = 0, month_day_neg = 0;  // bit n: day n / day -n of the month
  bool has_year_day = false;
  std::bitset<367> year_day_pos, year_day_neg;
  bool has_week_no = false;
  std::bitset<54> week_no_pos, week_no_neg;
  int wkst = 0;
  bool has_weekday = false;
  std::uint8_t weekdays = 0;  // plain weekdays
  std::vector<WeekdayNum> nth;
  bool nth_in_month = false;  // ordinals count within the month (else within the year)

  bool all_days() const { return !months && !has_month_day && !has_year_day && !has_week_no && !has_weekday; }

  std::int64_t week_start(std::int64_t day) const { return day - floor_mod(weekday_of(day) - wkst, 7); }
  std::int64_t week_one_start(std::int64_t year) const { return week_start(days_from_civil(year, 1, 4)); }

  bool matches(std::int64_t day) const {
    const Civil c = civil_from_days(day);
    if (months && !(months >> c.month & 1)) return false;
    if (has_month_day) {
      const int dim = days_in_month(c.year, c.month);
      if (!(month_day_pos >> c.day & 1) && !(month_day_neg >> (dim - c.day + 1) & 1)) return false;
    }
    if (has_year_day) {
      const int yday = static_cast<int>(day - days_from_civil(c.year, 1, 1)) + 1;
      const int len = year_length(c.year);
      if (!year_day_pos[static_cast<std::size_t>(yday)] && !year_day_neg[static_cast<std::size_t>(len - yday + 1)])
        return false;
    }
    if (has_weekday) {
      const int wd = weekday_of(day);
      bool ok = weekdays >> wd & 1;
      if (!ok && !nth.empty()) {
        int first = 0, last = 0;
        if (nth_in_month) {
          first = (c.day - 1) / 7 + 1;
          last = -((days_in_month(c.year, c.month) - c.day) / 7 + 1);
        } else {
          const int yday = static_cast<int>(day - days_from_civil(c.year, 1, 1)) + 1;
          first = (yday - 1) / 7 + 1;
          last = -((year_length(c.year) - yday) / 7 + 1);
        }
        for (const WeekdayNum& w : nth)
          if (w.weekday == wd && (w.ordinal == first || w.ordinal == last)) ok = true;
      }
      if (!ok) return false;
    }
    if (has_week_no) {
      // The week holding a day belongs to the year that holds its fourth day (week one holds 4 January).
      const std::int64_t ws = week_start(day);
      const std::int64_t week_year = civil_from_days(ws + 3).year;
      const std::int64_t one = week_one_start(week_year);
      const auto week = static_cast<std::size_t>((ws - one) / 7 + 1);
      const auto weeks = static_cast<std::size_t>((week_one_start(week_year + 1) - one) / 7);
      if (!week_no_pos[week] && !week_no_neg[weeks - week + 1]) return false;
    }
    return true;
  }
};

// Positions BYSETPOS picks from a set of n, as sorted distinct indices.
std::vector<std::size_t> set_positions(const std::vector<int>& set_pos, std::size_t n) {
  std::vector<std::size_t> out;
  for (int pos : set_pos) {
    const std::int64_t i = pos > 0 ? pos - 1 : static_cast<std::int64_t>(n) + pos;
    if (i >= 0 && i < static_cast<std::int64_t>(n)) out.push_back(static_cast<std::size_t>(i));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<int> product_seconds(const std::vector<int>& hours, const std::vector<int>& minutes,
                                 const std::vector<int>& secs) {
  std::vector<int> out;
  out.reserve(hours.size() * minutes.size() * secs.size());
  for (int h : hours)
    for (int m : minutes)
      for (int s : secs) out.push_back(h * 3600 + m * 60 + s);
  std::sort(out.begin(), out.end());
  return out;
}

bool contains(const std::vector<int>& sorted, int v) { return std::binary_search(sorted.begin(), sorted.end(), v); }

// The smallest value in `sorted` above `v`, if any.
std::optional<int> next_above(const std::vector<int>& sorted, int v) {
  auto it = std::upper_bound(sorted.begin(), sorted.end(), v);
  if (it == sorted.end()) return std::nullopt;
  return *it;
}

// What every generator shares: DTSTART, the end conditions and the budget. Times are wall seconds.
struct Limits {
  std::int64_t start = 0;             // DTSTART
  std::int64_t emit_from = 0;         // earlier instances lie before the lower bound: counted, not handed out
  std::int64_t stop = 0;              // no period starting after this is needed (the upper bound, UNTIL)
  std::optional<RuleUntil> until;     // checked on each instance handed out
  std::optional<std::int64_t> count;  // instances left, for a counted rule
  RuleZone zone;
  StepBudget* budget = nullptr;

  bool before_until(std::int64_t wall) const {
    if (!until) return true;
    const std::int64_t u = until->value.time_since_epoch().count();
    switch (until->kind) {
      case RuleUntil::Kind::Date: return wall < u + kDay;  // the whole day
      case RuleUntil::Kind::Wall: return wall <= u;
      case RuleUntil::Kind::Utc: return zone.to_instant(WallTime{seconds{wall}}).time_since_epoch().count() <= u;
    }
    return true;
  }
};

// The instances of one period, sorted: each base plus each offset (bases a day or more apart,
// offsets under a day), or an explicit list. Handed out one by one from DTSTART on, with those
// before `emit_from` counted off in one step, and UNTIL and COUNT applied.
class PeriodInstances {
 public:
  explicit PeriodInstances(Limits& limits) : limits_(limits) {}

  void set_product(std::vector<std::int64_t> bases, const std::vector<int>* offsets) {
    bases_ = std::move(bases);
    offsets_ = offsets;
    list_.clear();
    listed_ = false;
    pos_ = 0;
  }
  void set_list(std::vector<std::int64_t> list) {
    list_ = std::move(list);
    listed_ = true;
    pos_ = 0;
  }
  std::size_t size() const { return listed_ ? list_.size() : offsets_ ? bases_.size() * offsets_->size() : 0; }

  std::optional<std::int64_t> take() {
    if (ended_) return std::nullopt;
    const std::size_t n = size();
    if (pos_ < n && at(pos_) < limits_.start) pos_ = first_at_or_after(limits_.start);
    if (pos_ < n && at(pos_) < limits_.emit_from) {
      const std::size_t to = first_at_or_after(limits_.emit_from);
      if (!limits_.before_until(at(to - 1))) return finish();
      if (limits_.count) {
        const auto skipped = static_cast<std::int64_t>(to - pos_);
        if (skipped >= *limits_.count) return finish();
        *limits_.count -= skipped;
      }
      pos_ = to;
    }
    if (pos_ >= n) return std::nullopt;
    const std::int64_t w = at(pos_++);
    if (!limits_.before_until(w)) return finish();
    if (limits_.count) {
      if (*limits_.count <= 0) return finish();
      --*limits_.count;
    }
    return w;
  }
  // Counts off what is left of the period as lying before the lower bound.
  void skip_rest() {
    pos_ = std::max(pos_, first_at_or_after(limits_.start));
    const std::size_t n = size();
    if (pos_ >= n) return;
    if (!limits_.before_until(at(n - 1))) {
      finish();
      return;
    }
    if (limits_.count) {
      const auto rest = static_cast<std::int64_t>(n - pos_);
      if (rest >= *limits_.count) {
        finish();
        return;
      }
      *limits_.count -= rest;
    }
    pos_ = n;
  }
  bool ended() const { return ended_; }

 private:
  std::int64_t at(std::size_t i) const {
    if (listed_) return list_[i];
    const std::size_t no = offsets_->size();
    return bases_[i / no] + (*offsets_)[i % no];
  }
  std::size_t first_at_or_after(std::int64_t t) const {
    std::size_t lo = pos_, hi = size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (at(mid) < t) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  std::optional<std::int64_t> finish() {
    ended_ = true;
    return std::nullopt;
  }

  Limits& limits_;
  std::vector<std::int64_t> bases_;
  const std::vector<int>* offsets_ = nullptr;
  std::vector<std::int64_t> list_;
  bool listed_ = false;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

// Yields a rule's instances as wall seconds, in order.
class WallGenerator {
 public:
  virtual ~WallGenerator() = default;
  virtual std::optional<std::int64_t> next() = 0;
};

// ---- WEEKLY, MONTHLY and YEARLY: periods of several days, BYSETPOS over days x times ----

class CalendarGenerator final : public WallGenerator {
 public:
  CalendarGenerator(const RecurrenceRule& rule, DayFilter filter, std::vector<int> times, Limits limits)
      : freq_(rule.freq),
        interval_(rule.interval),
        filter_(std::move(filter)),
        times_(std::move(times)),
        set_pos_(rule.by_set_pos),
        limits_(std::move(limits)),
        period_(limits_) {
    const std::int64_t start_day = floor_div(limits_.start, kDay);
    const Civil c = civil_from_days(start_day);
    switch (freq_) {
      case Frequency::Yearly:
        origin_ = c.year;
        cycle_ = kCycleYears / std::gcd(interval_, kCycleYears);
        break;
      case Frequency::Monthly:
        origin_ = c.year * 12 + (c.month - 1);
        cycle_ = kCycleMonths / std::gcd(interval_, kCycleMonths);
        break;
      default:
        origin_ = filter_.week_start(start_day);
        cycle_ = kCycleWeeks / std::gcd(interval_, kCycleWeeks);
        break;
    }
    position();
  }

  std::optional<std::int64_t> next() override {
    for (;;) {
      if (auto w = period_.take()) return w;
      if (period_.ended() || done_) return std::nullopt;
      if (!load_period(k_++)) {
        done_ = true;
        return std::nullopt;
      }
      // A whole cycle of periods without a day: there never will be one.
      empty_run_ = period_.size() == 0 ? empty_run_ + 1 : 0;
      if (empty_run_ >= cycle_) done_ = true;
    }
  }

 private:
  // First day and length of period k; false when it starts past what is needed.
  bool period_span(std::int64_t k, std::int64_t& first, std::int64_t& length) const {
    if (k > (kLastYear + 1) * 53 / interval_ + 1) return false;
    const std::int64_t step = k * interval_;
    switch (freq_) {
      case Frequency::Yearly: {
        const std::int64_t y = origin_ + step;
        if (y > kLastYear) return false;
        first = days_from_civil(y, 1, 1);
        length = year_length(y);
        break;
      }
      case Frequency::Monthly: {
        const std::int64_t mi = origin_ + step;
        const std::int64_t y = floor_div(mi, 12);
        const int m = static_cast<int>(floor_mod(mi, 12)) + 1;
        if (y > kLastYear) return false;
        first = days_from_civil(y, m, 1);
        length = days_in_month(y, m);
        break;
      }
      default:
        first = origin_ + step * 7;
        length = 7;
        if (civil_from_days(first).year > kLastYear) return false;
        break;
    }
    return first * kDay <= limits_.stop;
  }

  // The matching days of period k, sorted; false when the period lies past what is needed or the
  // budget is spent.
  bool period_days(std::int64_t k, std::vector<std::int64_t>& days) {
    days.clear();
    std::int64_t first = 0, length = 0;
    if (!period_span(k, first, length)) return false;
    if (!limits_.budget->take(length + 1)) return false;
    for (std::int64_t d = first; d < first + length; ++d)
      if (filter_.matches(d)) days.push_back(d);
    return true;
  }

  std::int64_t count_in(const std::vector<std::int64_t>& days) const {
    const std::size_t n = days.size() * times_.size();
    return static_cast<std::int64_t>(set_pos_.empty() ? n : set_positions(set_pos_, n).size());
  }

  // What decides period k's set of days: a year by its first weekday and the leap years around it
  // (week numbers reach into the years beside it), a month by its number, length and first
  // weekday, a week by its first month and where the next begins.
  std::int64_t signature(std::int64_t k) const {
    const std::int64_t step = k * interval_;
    switch (freq_) {
      case Frequency::Yearly: {
        const std::int64_t y = origin_ + step;
        return weekday_of(days_from_civil(y, 1, 1)) * 8 + is_leap(y - 1) * 4 + is_leap(y) * 2 + is_leap(y + 1);
      }
      case Frequency::Monthly: {
        const std::int64_t mi = origin_ + step;
        const std::int64_t y = floor_div(mi, 12);
        const int m = static_cast<int>(floor_mod(mi, 12)) + 1;
        return ((m - 1) * 7 + weekday_of(days_from_civil(y, m, 1))) * 2 + (m == 2 && is_leap(y));
      }
      default: {
        const Civil c = civil_from_days(origin_ + step * 7);
        return (c.month - 1) * 8 + std::min(7, days_in_month(c.year, c.month) - c.day + 1);
      }
    }
  }

  // The instances of period k (a period after DTSTART's); nothing past what is needed.
  std::optional<std::int64_t> period_count(std::int64_t k) {
    std::int64_t first = 0, length = 0;
    if (!period_span(k, first, length) || !limits_.budget->take()) return std::nullopt;
    const std::int64_t key = signature(k);
    if (auto it = counts_.find(key); it != counts_.end()) return it->second;
    std::vector<std::int64_t> days;
    if (!period_days(k, days)) return std::nullopt;
    const std::int64_t n = count_in(days);
    counts_.emplace(key, n);
    return n;
  }

  bool load_period(std::int64_t k) {
    std::vector<std::int64_t> days;
    if (!period_days(k, days)) return false;
    for (std::int64_t& d : days) d *= kDay;
    if (set_pos_.empty()) {
      period_.set_product(std::move(days), &times_);
      return true;
    }
    const std::size_t nt = times_.size();
    std::vector<std::int64_t> picked;
    for (std::size_t i : set_positions(set_pos_, days.size() * nt)) picked.push_back(days[i / nt] + times_[i % nt]);
    period_.set_list(std::move(picked));
    return true;
  }

  // Moves to the period holding the lower bound; a counted rule has the instances before it
  // counted off.
  void position() {
    const std::int64_t lower_day = floor_div(limits_.emit_from, kDay);
    const Civil c = civil_from_days(lower_day);
    std::int64_t target = 0;
    switch (freq_) {
      case Frequency::Yearly: target = floor_div(c.year - origin_, interval_); break;
      case Frequency::Monthly: target = floor_div(c.year * 12 + (c.month - 1) - origin_, interval_); break;
      default: target = floor_div(filter_.week_start(lower_day) - origin_, 7 * interval_); break;
    }
    if (target <= 0) return;
    if (!limits_.count) {
      k_ = target;
      return;
    }
    // DTSTART's period: only its instances from DTSTART on count.
    if (!load_period(0)) return end();
    period_.skip_rest();
    if (period_.ended()) return end();
    // The later periods repeat every cycle: count at most one cycle, noting where the last
    // partial one ends, and multiply.
    const std::int64_t span = target - 1;
    const std::int64_t cycles = span / cycle_, rest = span % cycle_;
    const std::int64_t scan = cycles > 0 ? cycle_ : rest;
    std::int64_t& left = *limits_.count;
    std::int64_t sum = 0, sum_rest = 0;
    for (std::int64_t i = 1; i <= scan; ++i) {
      const auto n = period_count(i);
      if (!n) return end();
      sum += *n;
      if (sum >= left) return end();  // the count runs out before the window
      if (i == rest) sum_rest = sum;
    }
    if (cycles > 0 && sum == 0) return end();  // a whole cycle without an instance: none will come
    const std::int64_t before = cycles > 0 ? cycles * sum + sum_rest : sum;
    if (before >= left) return end();
    left -= before;
    k_ = target;
  }

  void end() { done_ = true; }

  Frequency freq_;
  std::int64_t interval_;
  DayFilter filter_;
  std::vector<int> times_;
  std::vector<int> set_pos_;
  Limits limits_;
  std::unordered_map<std::int64_t, std::int64_t> counts_;  // instances of a period, by signature
  std::int64_t origin_ = 0;  // year, month index or week start of DTSTART's period
  std::int64_t cycle_ = 1;   // periods after which the calendar repeats
  std::int64_t k_ = 0;
  std::int64_t empty_run_ = 0;
  bool done_ = false;
  PeriodInstances period_;
};

// ---- DAILY and shorter: a grid of periods every INTERVAL units, each giving the same instances ----

class GridGenerator final : public WallGenerator {
 public:
  // `unit`: 86400, 3600, 60 or 1 seconds. `offsets`: the instances of one period from its start,
  // after BYSETPOS. A period counts when its day passes the day filter and its start `hours`,
  // `minutes` and `secs` (each empty for any).
  GridGenerator(std::int64_t interval, std::int64_t unit, DayFilter filter, std::vector<int> offsets,
                std::vector<int> hours, std::vector<int> minutes, std::vector<int> secs, Limits limits)
      : filter_(std::move(filter)),
        offsets_(std::move(offsets)),
        hours_(std::move(hours)),
        minutes_(std::move(minutes)),
        secs_(std::move(secs)),
        limits_(std::move(limits)),
        period_(limits_) {
    base_ = floor_div(limits_.start, unit) * unit;
    step_ = interval * unit;
    filterless_ = filter_.all_days() && hours_.empty() && minutes_.empty() && secs_.empty();
    if (offsets_.empty() || !some_time_of_day_passes()) {
      done_ = true;
      return;
    }
    position();
  }

  std::optional<std::int64_t> next() override {
    for (;;) {
      if (auto w = period_.take()) return w;
      if (period_.ended() || done_) return std::nullopt;
      const auto p = next_period();
      if (!p) {
        done_ = true;
        return std::nullopt;
      }
      period_.set_product({*p}, &offsets_);
    }
  }

 private:
  std::int64_t at(std::int64_t k) const { return base_ + k * step_; }
  // Moves to the first grid index at or after wall time `t` (and after the current one).
  void skip_to(std::int64_t t) { k_ = std::max(k_ + 1, ceil_div(t - base_, step_)); }

  bool day_ok(std::int64_t day) {
    if (day != cached_day_) {
      cached_day_ = day;
      cached_ok_ = filter_.matches(day);
    }
    return cached_ok_;
  }

  // Whether a period starting `sod` seconds into a day passes the time filters; when it does not,
  // `skip` is the time of day (86400 for the next day) of the first start that could.
  bool time_ok(std::int64_t sod, std::int64_t& skip) const {
    const int h = static_cast<int>(sod / 3600), m = static_cast<int>(sod / 60 % 60), s = static_cast<int>(sod % 60);
    if (!hours_.empty() && !contains(hours_, h)) {
      auto nh = next_above(hours_, h);
      skip = nh ? *nh * 3600 : kDay;
      return false;
    }
    if (!minutes_.empty() && !contains(minutes_, m)) {
      auto nm = next_above(minutes_, m);
      skip = nm ? h * 3600 + *nm * 60 : (h + 1) * 3600;
      return false;
    }
    if (!secs_.empty() && !contains(secs_, s)) {
      auto ns = next_above(secs_, s);
      skip = ns ? sod - s + *ns : sod - s + 60;
      return false;
    }
    return true;
  }

  // Whether any time of day the grid can reach passes the time filters (the grid reaches the
  // times congruent to its start modulo gcd(step, one day)).
  bool some_time_of_day_passes() const {
    const std::int64_t q = std::gcd(step_, kDay);
    for (std::int64_t t = floor_mod(base_, q); t < kDay;) {
      std::int64_t skip = 0;
      if (time_ok(t, skip)) return true;
      t += std::max<std::int64_t>(1, ceil_div(skip - t, q)) * q;
    }
    return false;
  }

  // The start of the next period that passes the filters; nothing past the stop or the budget.
  std::optional<std::int64_t> next_period() {
    const std::int64_t last = floor_div(limits_.stop - base_, step_);
    for (;;) {
      if (k_ > last || !limits_.budget->take()) return std::nullopt;
      const std::int64_t p = at(k_);
      const std::int64_t day = floor_div(p, kDay), sod = p - day * kDay;
      if (!day_ok(day)) {
        skip_to((day + 1) * kDay);
        continue;
      }
      std::int64_t skip = 0;
      if (!time_ok(sod, skip)) {
        skip_to(day * kDay + skip);
        continue;
      }
      ++k_;
      return p;
    }
  }

  // Periods of day `day` that pass the time filters.
  std::int64_t periods_in_day(std::int64_t day) {
    const std::int64_t phase = floor_mod(base_ - day * kDay, step_);  // the first period's time of day
    if (phase >= kDay) return 0;
    auto count_from = [&](std::int64_t t) {
      std::int64_t n = 0, skip = 0;
      while (t < kDay && limits_.budget->take()) {
        if (time_ok(t, skip)) {
          ++n;
          t += step_;
        } else {
          t += std::max<std::int64_t>(1, ceil_div(skip - t, step_)) * step_;
        }
      }
      return n;
    };
    // A day holding few periods is quicker counted than looked up.
    if (step_ * 16 >= kDay) return count_from(phase);
    if (auto it = periods_by_phase_.find(phase); it != periods_by_phase_.end()) return it->second;
    const std::int64_t n = count_from(phase);
    periods_by_phase_.emplace(phase, n);
    return n;
  }

  // Moves to the first period of the day holding the lower bound; a counted rule has the
  // instances before that day counted off.
  void position() {
    const std::int64_t start_day = floor_div(limits_.start, kDay);
    const std::int64_t target_day = floor_div(limits_.emit_from, kDay);
    if (target_day <= start_day + 1) return;  // the periods in between are counted as they come
    // The period holding the lower bound: the ones before it end before the bound.
    const std::int64_t lower_k = std::max<std::int64_t>(1, floor_div(limits_.emit_from - base_, step_));
    if (!limits_.count) {
      k_ = lower_k;
      return;
    }
    std::int64_t& left = *limits_.count;
    const auto per_period = static_cast<std::int64_t>(offsets_.size());
    if (filterless_) {
      // Every period counts: DTSTART's from DTSTART on, then all of them up to the lower bound.
      period_.set_product({base_}, &offsets_);
      period_.skip_rest();
      if (period_.ended()) return end();
      if (lower_k - 1 >= (left + per_period - 1) / per_period) return end();
      left -= (lower_k - 1) * per_period;
      k_ = lower_k;
      return;
    }
    const std::int64_t target_k = std::max<std::int64_t>(1, ceil_div(target_day * kDay - base_, step_));
    // DTSTART's own day, period by period.
    const std::int64_t next_day = (start_day + 1) * kDay;
    for (;;) {
      const auto p = next_period();
      if (!p) return end();
      if (*p >= next_day) {
        --k_;  // not taken: that period is reached again below
        break;
      }
      period_.set_product({*p}, &offsets_);
      period_.skip_rest();
      if (period_.ended()) return end();
    }
    // The whole days up to the window. The day filter repeats every 400 years and the grid's time
    // of day every `phases` days; when both repeat within 800 years, at most one such cycle is
    // counted and multiplied.
    const std::int64_t first = start_day + 1, span = target_day - first;
    const std::int64_t phases = step_ / std::gcd(step_, kDay);
    const std::int64_t factor = phases / std::gcd(phases, kCycleDays);
    const std::int64_t cycle = factor <= 2 ? kCycleDays * factor : span + 1;
    const std::int64_t cycles = span / cycle, rest = span % cycle;
    const std::int64_t scan = cycles > 0 ? cycle : rest;
    std::int64_t sum = 0, sum_rest = 0;
    for (std::int64_t i = 0; i < scan; ++i) {
      const std::int64_t d = first + i;
      if (!limits_.budget->take()) return end();
      if (filter_.matches(d)) sum += periods_in_day(d) * per_period;
      if (sum >= left) return end();  // the count runs out before the window
      if (i + 1 == rest) sum_rest = sum;
    }
    if (cycles > 0 && sum == 0) return end();  // a whole cycle without an instance: none will come
    const std::int64_t before = cycles > 0 ? cycles * sum + sum_rest : sum;
    if (before >= left) return end();
    left -= before;
    k_ = std::max(k_, target_k);
  }

  void end() { done_ = true; }

  DayFilter filter_;
  std::vector<int> offsets_, hours_, minutes_, secs_;
  Limits limits_;
  std::int64_t base_ = 0, step_ = 1;
  std::int64_t k_ = 0;
  std::int64_t cached_day_ = std::numeric_limits<std::int64_t>::min();
  bool cached_ok_ = false;
  bool filterless_ = false;
  bool done_ = false;
  std::unordered_map<std::int64_t, std::int64_t> periods_by_phase_;
  PeriodInstances period_;
};

// Turns wall times into instants, in time order. Wall times skipped by a daylight-saving change
// land on the instants of the hour after the gap, so instants are held back until no later wall
// time can give an earlier one.
class OrderedInstances final : public RuleInstances {
 public:
  OrderedInstances(std::unique_ptr<WallGenerator> gen, RuleZone zone, std::int64_t max_offset, StepBudget& budget)
      : gen_(std::move(gen)), zone_(zone), max_offset_(max_offset), budget_(budget) {}

  std::optional<Instant> next() override {
    for (;;) {
      if (!held_.empty() && (done_ || held_.top() <= last_wall_ - max_offset_)) {
        const std::int64_t out = held_.top();
        held_.pop();
        return Instant{seconds{out}};
      }
      if (done_) return std::nullopt;
      const auto w = budget_.take() ? gen_->next() : std::nullopt;
      if (!w) {
        done_ = true;
        continue;
      }
      last_wall_ = *w;
      held_.push(zone_.to_instant(WallTime{seconds{*w}}).time_since_epoch().count());
    }
  }

 private:
  std::unique_ptr<WallGenerator> gen_;
  RuleZone zone_;
  std::int64_t max_offset_;
  StepBudget& budget_;
  std::int64_t last_wall_ = 0;
  bool done_ = false;
  std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> held_;
};

// The smallest and largest UTC offsets `zone` has between two instants.
std::pair<std::int64_t, std::int64_t> offsets_between(const date::time_zone* zone, std::int64_t from, std::int64_t to) {
  if (!zone) return {0, 0};
  std::int64_t lo = std::numeric_limits<std::int64_t>::max(), hi = std::numeric_limits<std::int64_t>::min();
  date::sys_seconds t{seconds{from}};
  for (int guard = 0; guard < 100'000; ++guard) {
    const auto info = zone->get_info(t);
    lo = std::min<std::int64_t>(lo, info.offset.count());
    hi = std::max<std::int64_t>(hi, info.offset.count());
    if (info.end.time_since_epoch().count() > to || info.end <= t) break;
    t = info.end;
  }
  return {lo, hi};
}

std::vector<int> or_default(const std::vector<int>& given, int fallback) {
  return given.empty() ? std::vector<int>{fallback} : given;
}

std::vector<int> pick(const std::vector<int>& set_pos, std::vector<int> set) {
  if (set_pos.empty()) return set;
  std::vector<int> out;
  for (std::size_t i : set_positions(set_pos, set.size())) out.push_back(set[i]);
  return out;
}

}  // namespace

std::unique_ptr<RuleInstances> rule_instances(const RecurrenceRule& rule, WallTime start, bool start_is_date,
                                              RuleZone zone, Instant lower, Instant upper, StepBudget& budget) {
  const Frequency f = rule.freq;
  const bool sub_daily = f == Frequency::Hourly || f == Frequency::Minutely || f == Frequency::Secondly;
  // A whole-day event has no time of day to repeat at.
  if (start_is_date && (sub_daily || !rule.by_hour.empty() || !rule.by_minute.empty() || !rule.by_second.empty()))
    return nullptr;

  const std::int64_t s = start.time_since_epoch().count();
  const std::int64_t day0 = floor_div(s, kDay), sod0 = s - day0 * kDay;
  const Civil c0 = civil_from_days(day0);

  DayFilter filter;
  filter.wkst = rule.wkst;
  std::vector<int> months = rule.by_month, month_days = rule.by_month_day;
  std::vector<WeekdayNum> by_day = rule.by_day;
  if (rule.by_week_no.empty() && rule.by_year_day.empty() && rule.by_month_day.empty() && rule.by_day.empty()) {
    // Without a day part a rule repeats on DTSTART's day of its period.
    if (f == Frequency::Yearly) {
      if (months.empty()) months = {c0.month};
      month_days = {c0.day};
    } else if (f == Frequency::Monthly) {
      month_days = {c0.day};
    } else if (f == Frequency::Weekly) {
      by_day = {{0, weekday_of(day0)}};
    }
  }
  for (int m : months) filter.months = static_cast<std::uint16_t>(filter.months | (1u << m));
  filter.has_month_day = !month_days.empty();
  for (int d : month_days) (d > 0 ? filter.month_day_pos : filter.month_day_neg) |= 1u << (d > 0 ? d : -d);
  filter.has_year_day = !rule.by_year_day.empty();
  for (int d : rule.by_year_day)
    (d > 0 ? filter.year_day_pos : filter.year_day_neg).set(static_cast<std::size_t>(d > 0 ? d : -d));
  filter.has_week_no = !rule.by_week_no.empty();
  for (int w : rule.by_week_no)
    (w > 0 ? filter.week_no_pos : filter.week_no_neg).set(static_cast<std::size_t>(w > 0 ? w : -w));
  filter.has_weekday = !by_day.empty();
  for (const WeekdayNum& w : by_day) {
    if (w.ordinal == 0) filter.weekdays = static_cast<std::uint8_t>(filter.weekdays | (1u << w.weekday));
    else filter.nth.push_back(w);
  }
  filter.nth_in_month = f == Frequency::Monthly || (f == Frequency::Yearly && !rule.by_month.empty());

  // Wall time and instants differ by the zone's offset, which stays within these bounds here.
  const std::int64_t lower_s = lower.time_since_epoch().count(), upper_s = upper.time_since_epoch().count();
  const auto [min_offset, max_offset] = offsets_between(zone.zone, std::min(lower_s, upper_s) - 2 * kDay, upper_s + 2 * kDay);

  Limits limits;
  limits.start = s;
  limits.zone = zone;
  limits.budget = &budget;
  limits.emit_from = lower_s + min_offset;  // an earlier wall time is an instant before `lower`
  limits.stop = upper_s + max_offset + kDay;
  limits.until = rule.until;
  if (rule.until) {
    const std::int64_t u = rule.until->value.time_since_epoch().count();
    switch (rule.until->kind) {
      case RuleUntil::Kind::Date: limits.stop = std::min(limits.stop, u + kDay); break;
      case RuleUntil::Kind::Wall: limits.stop = std::min(limits.stop, u); break;
      case RuleUntil::Kind::Utc: limits.stop = std::min(limits.stop, u + 2 * kDay); break;
    }
  }
  limits.count = rule.count;

  const std::vector<int> hours = or_default(rule.by_hour, static_cast<int>(sod0 / 3600));
  const std::vector<int> minutes = or_default(rule.by_minute, static_cast<int>(sod0 / 60 % 60));
  const std::vector<int> secs = or_default(rule.by_second, static_cast<int>(sod0 % 60));
  const std::vector<int>& sp = rule.by_set_pos;
  std::unique_ptr<WallGenerator> gen;
  switch (f) {
    case Frequency::Yearly:
    case Frequency::Monthly:
    case Frequency::Weekly:
      gen = std::make_unique<CalendarGenerator>(rule, std::move(filter), product_seconds(hours, minutes, secs),
                                                std::move(limits));
      break;
    case Frequency::Daily:
      gen = std::make_unique<GridGenerator>(rule.interval, kDay, std::move(filter),
                                            pick(sp, product_seconds(hours, minutes, secs)), std::vector<int>{},
                                            std::vector<int>{}, std::vector<int>{}, std::move(limits));
      break;
    case Frequency::Hourly:
      gen = std::make_unique<GridGenerator>(rule.interval, 3600, std::move(filter),
                                            pick(sp, product_seconds({0}, minutes, secs)), rule.by_hour,
                                            std::vector<int>{}, std::vector<int>{}, std::move(limits));
      break;
    case Frequency::Minutely:
      gen = std::make_unique<GridGenerator>(rule.interval, 60, std::move(filter), pick(sp, secs), rule.by_hour,
                                            rule.by_minute, std::vector<int>{}, std::move(limits));
      break;
    case Frequency::Secondly:
      gen = std::make_unique<GridGenerator>(rule.interval, 1, std::move(filter), pick(sp, {0}), rule.by_hour,
                                            rule.by_minute, rule.by_second, std::move(limits));
      break;
  }
  return std::make_unique<OrderedInstances>(std::move(gen), zone, max_offset, budget);
}

}  // namespace quorvel::ics

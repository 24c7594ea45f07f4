#pragma once
// Recurrence rules (RRULE values) read and expanded as RFC 5545 defines them, in bounded time.
//
// A rule repeats in wall-clock time of one zone (or in UTC). Its instances are found period by
// period (a year, month, week, day, hour, minute or second, every INTERVAL of them from DTSTART's),
// each period's set built by the BY parts and cut by BYSETPOS, then kept from DTSTART on and up to
// UNTIL or COUNT. Nothing walks a rule instance by instance from a DTSTART long ago: a rule without
// COUNT starts at the window, and a counted one has the instances before the window counted a
// period or a day at a time, skipping whole 400-year cycles of the calendar. A rule whose periods
// can no longer hold an instance is found out within one cycle and ends.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ics/ics_time.hpp"

namespace quorvel::ics {

enum class Frequency { Secondly, Minutely, Hourly, Daily, Weekly, Monthly, Yearly };

// One BYDAY entry: a weekday (0 = Monday ... 6 = Sunday), with an ordinal (1 = first, -1 = last)
// or 0 for every such weekday of the period.
struct WeekdayNum {
  int ordinal = 0;
  int weekday = 0;
  bool operator==(const WeekdayNum&) const = default;
};

// UNTIL: a date (the whole day counts), a floating date-time (wall time of the rule's zone) or a
// UTC date-time (an instant).
struct RuleUntil {
  enum class Kind { Date, Wall, Utc };
  Kind kind = Kind::Utc;
  WallTime value{};  // midnight for Date; UTC for Utc
};

struct RecurrenceRule {
  Frequency freq = Frequency::Daily;
  std::int64_t interval = 1;
  std::optional<std::int64_t> count;
  std::optional<RuleUntil> until;
  int wkst = 0;  // Monday
  std::vector<int> by_second, by_minute, by_hour;
  std::vector<WeekdayNum> by_day;
  std::vector<int> by_month_day, by_year_day, by_week_no, by_month, by_set_pos;
};

// Reads an RRULE value. Nothing when it is not a rule RFC 5545 allows: FREQ missing, a part
// unknown, given twice or out of range, COUNT with UNTIL, or a BY part the frequency forbids
// (ordinal weekdays outside MONTHLY and YEARLY or beside BYWEEKNO, BYMONTHDAY in WEEKLY, BYYEARDAY
// in DAILY, WEEKLY or MONTHLY, BYWEEKNO outside YEARLY, BYSETPOS alone). Names and values are
// read without regard to letter case; empty parts (a trailing ";") are passed over. COUNT and
// INTERVAL may have any number of digits: a count no calendar can use up is no end (no `count`),
// and an interval longer than any calendar repeats nothing after DTSTART.
std::optional<RecurrenceRule> parse_recurrence_rule(std::string_view text);

// Where a rule repeats: wall-clock times of a named zone, or UTC (fixed steps).
struct RuleZone {
  const date::time_zone* zone = nullptr;  // null: UTC
  Instant to_instant(WallTime wall) const {
    return zone ? wall_to_instant(wall, zone) : Instant{wall.time_since_epoch()};
  }
  WallTime to_wall(Instant instant) const {
    return zone ? instant_to_wall(instant, zone) : WallTime{instant.time_since_epoch()};
  }
};

// Work a recurrence may take. One step is roughly one day, period or grid point looked at, or
// one instance handed out.
class StepBudget {
 public:
  explicit StepBudget(long long steps) : left_(steps) {}
  bool take(long long n = 1) {
    if (left_ < n) {
      left_ = 0;
      return false;
    }
    left_ -= n;
    return true;
  }
  long long left() const { return left_; }

 private:
  long long left_;
};

// The instances of one rule in time order (instants; a wall time skipped by a daylight-saving
// change is read with the offset before the gap, a repeated one takes the earlier instant).
class RuleInstances {
 public:
  virtual ~RuleInstances() = default;
  // The next instance, or nothing when the rule has ended, has passed `upper` or ran out of steps.
  virtual std::optional<Instant> next() = 0;
};

// The instances of `rule` for an event whose DTSTART is `start` (wall time in `zone`; midnight
// for a date), from the first that may lie at or after `lower` up to the first after `upper`.
// Nothing when the rule is refused for this start: an hourly, minutely or secondly rule, or BYHOUR,
// BYMINUTE or BYSECOND, on a date DTSTART. `budget` must outlive the result.
std::unique_ptr<RuleInstances> rule_instances(const RecurrenceRule& rule, WallTime start, bool start_is_date,
                                              RuleZone zone, Instant lower, Instant upper, StepBudget& budget);

}  // namespace quorvel::ics

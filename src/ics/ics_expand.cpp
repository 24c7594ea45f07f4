#include "ics/ics_expand.hpp"

#include <date/tz.h>
#include <libical/ical.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "ics/meeting_links.hpp"

namespace quorvel::ics {
namespace {

using std::chrono::days;
using std::chrono::seconds;

// One step of libical's iterator costs as much as this many of our own steps: libical moves
// through an ICU calendar on every candidate.
constexpr long long kLibicalStepCost = 16;

// Longer than any calendar can show (about 10,000 years); such an event is skipped.
constexpr std::int64_t kMaxDurationSeconds = 10'000LL * 366 * 86'400;

bool has_text(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return !(c == ' ' || (c >= 0x09 && c <= 0x0D)); });
}

// The zone a recurring event repeats in: a named zone (wall-clock steps) or UTC (fixed steps).
struct RuleZone {
  const date::time_zone* zone = nullptr;  // null: UTC
  Instant to_instant(WallTime wall) const {
    return zone ? wall_to_instant(wall, zone) : Instant{wall.time_since_epoch()};
  }
  WallTime to_wall(Instant instant) const {
    return zone ? instant_to_wall(instant, zone) : WallTime{instant.time_since_epoch()};
  }
};

icaltimetype to_ical(WallTime wall, bool is_date) {
  auto day = std::chrono::floor<days>(wall);
  date::year_month_day ymd{date::local_days{day.time_since_epoch()}};
  auto tod = wall - day;
  icaltimetype t = icaltime_null_time();
  t.year = static_cast<int>(ymd.year());
  t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  if (is_date) {
    t.is_date = 1;
  } else {
    auto s = tod.count();
    t.hour = static_cast<int>(s / 3600);
    t.minute = static_cast<int>(s / 60 % 60);
    t.second = static_cast<int>(s % 60);
  }
  return t;
}

WallTime from_ical(const icaltimetype& t) {
  date::year_month_day ymd{date::year{t.year}, date::month{static_cast<unsigned>(t.month)},
                           date::day{static_cast<unsigned>(t.day)}};
  auto day = date::local_days{ymd}.time_since_epoch();
  long s = t.is_date ? 0 : t.hour * 3600L + t.minute * 60L + t.second;
  return WallTime{days{day.count()} + seconds{s}};
}

std::vector<int> by_list(const short* values) {
  std::vector<int> out;
  for (int i = 0; values[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) out.push_back(values[i]);
  return out;
}

bool has_by_parts(const icalrecurrencetype& r) {
  const short* parts[] = {r.by_second, r.by_minute, r.by_hour, r.by_day, r.by_month_day,
                          r.by_year_day, r.by_week_no, r.by_month, r.by_set_pos};
  for (const short* p : parts)
    if (p[0] != ICAL_RECURRENCE_ARRAY_MAX) return true;
  return false;
}

long sub_daily_unit(icalrecurrencetype_frequency f) {
  switch (f) {
    case ICAL_SECONDLY_RECURRENCE: return 1;
    case ICAL_MINUTELY_RECURRENCE: return 60;
    case ICAL_HOURLY_RECURRENCE: return 3600;
    default: return 0;
  }
}

struct Budget {
  explicit Budget(const ExpansionLimits& limits)
      : per_event(limits.steps_per_event), feed_left(limits.steps_per_feed), event_left(0) {}
  long long per_event;
  long long feed_left;
  long long event_left;
  void start_event() { event_left = std::min(per_event, feed_left); }
  bool take(long long n = 1) {
    if (event_left < n) {
      event_left = 0;
      return false;
    }
    event_left -= n;
    feed_left -= n;
    return true;
  }
};

class InstanceStream {
 public:
  virtual ~InstanceStream() = default;
  // The next instance, or nothing when the rule has ended (or the feed's budget is spent).
  virtual std::optional<Instant> next() = 0;
};

// Daily and longer rules: libical's iterator over wall-clock times.
class LibicalStream final : public InstanceStream {
 public:
  LibicalStream(icalrecur_iterator* it, RuleZone zone, Budget& budget) : it_(it), zone_(zone), budget_(budget) {}
  ~LibicalStream() override { icalrecur_iterator_free(it_); }
  LibicalStream(const LibicalStream&) = delete;
  LibicalStream& operator=(const LibicalStream&) = delete;

  std::optional<Instant> next() override {
    if (!budget_.take(kLibicalStepCost)) return std::nullopt;
    icaltimetype t = icalrecur_iterator_next(it_);
    if (icaltime_is_null_time(t)) return std::nullopt;
    return zone_.to_instant(from_ical(t));
  }

 private:
  icalrecur_iterator* it_;
  RuleZone zone_;
  Budget& budget_;
};

// Hourly, minutely and secondly rules, stepped arithmetically over their grid of periods. A
// period whose day, hour or minute a BY part rules out is skipped together with the rest of
// that day, hour or minute, so a rule that rarely or never matches costs little.
class SubDailyStream final : public InstanceStream {
 public:
  static std::unique_ptr<SubDailyStream> create(const icalrecurrencetype& r, WallTime start, WallTime until,
                                                WallTime lower_wall, RuleZone zone, Budget& budget) {
    // Week numbers and numbered weekdays have no meaning below a month (RFC 5545).
    if (r.by_week_no[0] != ICAL_RECURRENCE_ARRAY_MAX) return nullptr;
    for (int d : by_list(r.by_day))
      if (icalrecurrencetype_day_position(static_cast<short>(d)) != 0) return nullptr;
    auto stream = std::unique_ptr<SubDailyStream>(new SubDailyStream(zone, budget));
    SubDailyStream& s = *stream;
    s.unit_ = sub_daily_unit(r.freq);
    s.period_ = s.unit_ * r.interval;
    s.start_ = start;
    s.until_ = until;
    s.count_left_ = r.count > 0 ? r.count : -1;
    for (int m : by_list(r.by_month)) s.months_.push_back(icalrecurrencetype_month_month(static_cast<short>(m)));
    s.month_days_ = by_list(r.by_month_day);
    s.year_days_ = by_list(r.by_year_day);
    for (int d : by_list(r.by_day)) s.weekdays_.push_back(icalrecurrencetype_day_day_of_week(static_cast<short>(d)) - 1);
    s.hours_ = by_list(r.by_hour);
    s.set_pos_ = by_list(r.by_set_pos);
    const long sec_of_day = (start - std::chrono::floor<days>(start)).count();
    const int start_minute = static_cast<int>(sec_of_day / 60 % 60), start_second = static_cast<int>(sec_of_day % 60);
    std::vector<int> minutes = by_list(r.by_minute), secs = by_list(r.by_second);
    // Below the rule's own unit a BY list expands each period; at or above it, it limits.
    if (s.unit_ == 3600) {
      for (int m : minutes.empty() ? std::vector<int>{start_minute} : minutes)
        for (int x : secs.empty() ? std::vector<int>{start_second} : secs) s.offsets_.push_back(m * 60L + x);
    } else if (s.unit_ == 60) {
      s.minutes_ = minutes;
      for (int x : secs.empty() ? std::vector<int>{start_second} : secs) s.offsets_.push_back(x);
    } else {
      s.minutes_ = minutes;
      s.seconds_ = secs;
      s.offsets_.push_back(0);
    }
    std::sort(s.offsets_.begin(), s.offsets_.end());
    s.offsets_.erase(std::unique(s.offsets_.begin(), s.offsets_.end()), s.offsets_.end());
    s.base_ = start - seconds{sec_of_day % s.unit_};  // the start of DTSTART's period

    // Without COUNT (or when every period yields exactly one instance) the periods before the
    // window can be skipped arithmetically.
    const bool one_per_period = !has_by_parts(r);
    if (lower_wall > s.base_ && (s.count_left_ < 0 || one_per_period)) {
      long long k = (lower_wall - s.base_).count() / s.period_;
      if (s.count_left_ > 0) {
        if (k >= s.count_left_) return nullptr;
        s.count_left_ -= k;
      }
      s.k_ = k;
    }
    // A counted rule with BY parts cannot jump to the window, but when its grid repeats every day
    // each whole matching day before the window holds the same number of instances: such days
    // are counted off one step each instead of period by period.
    if (s.count_left_ > 0 && !one_per_period && 86'400 % s.period_ == 0 && lower_wall > s.base_) {
      const long long periods = 86'400 / s.period_;
      if (!budget.take(periods / 8 + 1)) return nullptr;  // a light check per period
      s.per_day_ = s.instances_in_full_day(periods);
      s.lower_day_ = std::chrono::floor<days>(lower_wall);
    }
    return stream;
  }

  std::optional<Instant> next() override {
    while (pending_pos_ >= pending_.size()) {
      if (!fill_next_period()) return std::nullopt;
    }
    if (count_left_ == 0) return std::nullopt;
    if (count_left_ > 0) --count_left_;
    return zone_.to_instant(pending_[pending_pos_++]);
  }

 private:
  SubDailyStream(RuleZone zone, Budget& budget) : zone_(zone), budget_(budget) {}

  static bool contains(const std::vector<int>& list, int v) { return std::find(list.begin(), list.end(), v) != list.end(); }

  // Moves k_ to the first period that starts at or after `t`.
  void skip_to(WallTime t) {
    const long long ahead = (t - base_).count();
    k_ = std::max(k_ + 1, (ahead + period_ - 1) / period_);
  }

  bool day_matches(date::local_days day) const {
    const date::year_month_day ymd{day};
    const int month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    if (!months_.empty() && !contains(months_, month)) return false;
    if (!month_days_.empty()) {
      const int d = static_cast<int>(static_cast<unsigned>(ymd.day()));
      const int last = static_cast<int>(static_cast<unsigned>(date::year_month_day_last{ymd.year() / ymd.month() / date::last}.day()));
      if (!contains(month_days_, d) && !contains(month_days_, d - last - 1)) return false;
    }
    if (!year_days_.empty()) {
      const int yd = static_cast<int>((day - date::local_days{ymd.year() / 1 / 1}).count()) + 1;
      const int len = ymd.year().is_leap() ? 366 : 365;
      if (!contains(year_days_, yd) && !contains(year_days_, yd - len - 1)) return false;
    }
    if (!weekdays_.empty() && !contains(weekdays_, static_cast<int>(date::weekday{day}.c_encoding()))) return false;
    return true;
  }

  bool time_matches(long sec_of_day) const {
    if (!hours_.empty() && !contains(hours_, static_cast<int>(sec_of_day / 3600))) return false;
    if (!minutes_.empty() && !contains(minutes_, static_cast<int>(sec_of_day / 60 % 60))) return false;
    if (!seconds_.empty() && !contains(seconds_, static_cast<int>(sec_of_day % 60))) return false;
    return true;
  }

  // Instances of one matching day away from DTSTART and UNTIL (the grid repeats every day).
  long long instances_in_full_day(long long periods) const {
    std::size_t per_period = offsets_.size();
    if (!set_pos_.empty()) {
      std::vector<int> chosen;
      const int n = static_cast<int>(offsets_.size());
      for (int pos : set_pos_) {
        const int i = pos > 0 ? pos - 1 : n + pos;
        if (i >= 0 && i < n && !contains(chosen, i)) chosen.push_back(i);
      }
      per_period = chosen.size();
    }
    const long first = (base_ - std::chrono::floor<days>(base_)).count() % period_;
    long long matching = 0;
    for (long long j = 0; j < periods; ++j) matching += time_matches(static_cast<long>(first + j * period_));
    return matching * static_cast<long long>(per_period);
  }

  // Collects the instances of the next period that has any; false when the rule has ended.
  bool fill_next_period() {
    pending_.clear();
    pending_pos_ = 0;
    while (count_left_ != 0) {
      if (!budget_.take()) return false;
      const WallTime p = base_ + seconds{k_ * period_};
      if (p > until_) return false;
      const auto day = std::chrono::floor<days>(p);
      const long sec = (p - day).count();
      if (per_day_ >= 0 && day + days{1} <= lower_day_ && day > std::chrono::floor<days>(start_) && sec < period_ &&
          day + days{1} <= until_) {
        // A whole day before the window, starting at its first period.
        if (!day_matches(date::local_days{day.time_since_epoch()})) {
          skip_to(day + days{1});
          continue;
        }
        if (count_left_ > per_day_) {
          count_left_ -= per_day_;
          skip_to(day + days{1});
          continue;
        }
      }
      if (!day_matches(date::local_days{day.time_since_epoch()})) {
        skip_to(day + days{1});
        continue;
      }
      if (!hours_.empty() && !contains(hours_, static_cast<int>(sec / 3600))) {
        skip_to(p - seconds{sec % 3600} + seconds{3600});
        continue;
      }
      if (!minutes_.empty() && !contains(minutes_, static_cast<int>(sec / 60 % 60))) {
        skip_to(p - seconds{sec % 60} + seconds{60});
        continue;
      }
      ++k_;
      if (!seconds_.empty() && !contains(seconds_, static_cast<int>(sec % 60))) continue;
      std::vector<WallTime>& set = scratch_;
      set.clear();
      for (long off : offsets_) set.push_back(p + seconds{off});
      if (!set_pos_.empty()) {
        std::vector<WallTime> chosen;
        const int n = static_cast<int>(set.size());
        for (int pos : set_pos_) {
          const int i = pos > 0 ? pos - 1 : n + pos;
          if (i >= 0 && i < n) chosen.push_back(set[static_cast<size_t>(i)]);
        }
        std::sort(chosen.begin(), chosen.end());
        chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
        set.swap(chosen);
      }
      for (WallTime t : set)
        if (t >= start_ && t <= until_) pending_.push_back(t);
      if (!pending_.empty()) return true;
    }
    return false;
  }

  RuleZone zone_;
  Budget& budget_;
  long unit_ = 0;
  long long period_ = 1;
  WallTime start_{}, until_{}, base_{};
  long long k_ = 0;
  long long count_left_ = -1;  // -1: no COUNT
  long long per_day_ = -1;     // instances of a whole matching day; -1: days are not counted off
  WallTime lower_day_{};
  std::vector<int> months_, month_days_, year_days_, weekdays_, hours_, minutes_, seconds_, set_pos_;
  std::vector<long> offsets_;
  std::vector<WallTime> pending_;
  std::vector<WallTime> scratch_;
  size_t pending_pos_ = 0;
};

// A rule that yields nothing at all: its DTSTART still stands.
class StartOnlyStream final : public InstanceStream {
 public:
  explicit StartOnlyStream(Instant start) : start_(start) {}
  std::optional<Instant> next() override {
    if (done_) return std::nullopt;
    done_ = true;
    return start_;
  }

 private:
  Instant start_;
  bool done_ = false;
};

// A counted rule whose instances all lie before the window.
class NoInstanceStream final : public InstanceStream {
 public:
  std::optional<Instant> next() override { return std::nullopt; }
};

// One rule over the window: libical for daily and longer rules, our own stepping below that.
// Nothing when the rule cannot be read or does not fit its start.
std::unique_ptr<InstanceStream> make_rule_stream(const std::string& text, WallTime start, bool is_date, RuleZone zone,
                                                 Instant lower, Instant upper, Budget& budget) {
  icalrecurrencetype rule = icalrecurrencetype_from_string(text.c_str());
  if (rule.freq == ICAL_NO_RECURRENCE || rule.interval < 1) return nullptr;
  // A UTC UNTIL is compared in the event's own wall time.
  if (!icaltime_is_null_time(rule.until) && icaltime_is_utc(rule.until)) {
    WallTime until_utc = from_ical(rule.until);
    rule.until = to_ical(zone.to_wall(Instant{until_utc.time_since_epoch()}), is_date);
  }
  if (is_date && !icaltime_is_null_time(rule.until) && !rule.until.is_date) rule.until = to_ical(from_ical(rule.until), true);
  // UNTIL before DTSTART: the rule has no instance of its own, and the event is not lost.
  if (!icaltime_is_null_time(rule.until) && from_ical(rule.until) < start)
    return std::make_unique<StartOnlyStream>(zone.to_instant(start));
  // Nothing after the window is ever needed: end the search there.
  const WallTime upper_wall = zone.to_wall(upper) + days{2};
  if (icaltime_is_null_time(rule.until) || from_ical(rule.until) > upper_wall) {
    rule.until = to_ical(is_date ? std::chrono::floor<days>(upper_wall) : upper_wall, is_date);
  }
  const WallTime lower_wall = zone.to_wall(lower) - days{2};

  if (sub_daily_unit(rule.freq) > 0) {
    if (is_date) return nullptr;  // an hourly rule on a whole-day event has no instances to give
    {
      // Let libical check the rule against its start as it does for the others.
      icalrecur_iterator* probe = icalrecur_iterator_new(rule, to_ical(start, false));
      if (!probe) return nullptr;
      icalrecur_iterator_free(probe);
    }
    return SubDailyStream::create(rule, start, from_ical(rule.until), lower_wall, zone, budget);
  }
  WallTime from = start;
  if (rule.count > 0 && !has_by_parts(rule) && start < lower_wall &&
      (rule.freq == ICAL_DAILY_RECURRENCE || rule.freq == ICAL_WEEKLY_RECURRENCE)) {
    // Every period holds exactly one instance: a counted rule starts again at the last period
    // before the window, with the periods skipped taken off its count.
    icalrecur_iterator* probe = icalrecur_iterator_new(rule, to_ical(start, is_date));
    if (!probe) return nullptr;
    icalrecur_iterator_free(probe);
    const long long period = static_cast<long long>(rule.interval) * (rule.freq == ICAL_WEEKLY_RECURRENCE ? 7 : 1);
    const long long skipped =
        (std::chrono::floor<days>(lower_wall) - std::chrono::floor<days>(start)).count() / period;
    if (skipped >= rule.count) return std::make_unique<NoInstanceStream>();  // it ended before the window
    rule.count -= static_cast<int>(skipped);
    from = start + days{skipped * period};
  }
  // A counted rule is walked by libical from its start, a day at a time at worst: pay for that
  // span up front so that a rule starting centuries ago cannot hold the refresh up.
  if (rule.count > 0 && from < upper_wall && !budget.take((upper_wall - from).count() / 86'400)) return nullptr;
  icalrecur_iterator* it = icalrecur_iterator_new(rule, to_ical(from, is_date));
  if (!it) return nullptr;
  // Rules without COUNT can seek to the window; libical refuses to seek a counted rule.
  if (rule.count == 0 && start < lower_wall) icalrecur_iterator_set_start(it, to_ical(lower_wall, is_date));
  return std::make_unique<LibicalStream>(it, zone, budget);
}

// Where the rules of a master event repeat: its DTSTART as wall time of a zone.
std::optional<std::pair<WallTime, RuleZone>> rule_anchor(const IcsTimeValue& dtstart, Instant dtstart_instant,
                                                         ZoneContext& zones) {
  switch (dtstart.kind) {
    case IcsTimeValue::Kind::Utc: return std::pair{dtstart.wall, RuleZone{nullptr}};
    case IcsTimeValue::Kind::Zoned: {
      const IcsZone& z = zones.resolve(dtstart.tzid);
      if (z.kind == IcsZone::Kind::Named) return std::pair{dtstart.wall, RuleZone{z.zone}};
      if (z.kind == IcsZone::Kind::Fixed)
        return std::pair{WallTime{dtstart_instant.time_since_epoch()}, RuleZone{nullptr}};
      return std::pair{dtstart.wall, RuleZone{zones.system_zone()}};
    }
    case IcsTimeValue::Kind::Floating:
    case IcsTimeValue::Kind::Date: return std::pair{dtstart.wall, RuleZone{zones.system_zone()}};
  }
  return std::nullopt;
}

// The instances of a master event with rules or extra dates, between the bounds (inclusive).
std::vector<Instant> recurrence_instances(const IcsEvent& e, Instant dtstart_instant, Instant lower, Instant upper,
                                          ZoneContext& zones, Budget& budget) {
  auto anchor = rule_anchor(*e.dtstart, dtstart_instant, zones);
  if (!anchor) return {dtstart_instant};
  const bool is_date = e.dtstart->kind == IcsTimeValue::Kind::Date;

  std::vector<std::unique_ptr<InstanceStream>> rules;
  for (const std::string& text : e.rrules) {
    auto stream = make_rule_stream(text, anchor->first, is_date, anchor->second, lower, upper, budget);
    if (!stream) return {dtstart_instant};
    rules.push_back(std::move(stream));
  }
  std::vector<Instant> extra;
  // Without a rule, DTSTART is the first instance of the set and the RDATEs add to it.
  if (e.rrules.empty()) extra.push_back(dtstart_instant);
  for (const auto& v : e.rdates)
    if (auto at = ics_value_to_instant(v, zones)) extra.push_back(*at);
  std::sort(extra.begin(), extra.end());
  std::set<Instant> excluded;
  for (const auto& v : e.exdates)
    if (auto at = ics_value_to_instant(v, zones)) excluded.insert(*at);

  // Merge the rule streams and the extra dates in time order, dropping repeats.
  std::vector<std::optional<Instant>> heads;
  for (auto& r : rules) heads.push_back(r->next());
  std::size_t extra_pos = 0;
  std::vector<Instant> out;
  std::optional<Instant> last;
  while (out.size() < kMaxInstancesPerEvent) {
    std::optional<Instant> best;
    std::size_t best_rule = rules.size();
    for (std::size_t i = 0; i < heads.size(); ++i) {
      if (heads[i] && (!best || *heads[i] < *best)) {
        best = heads[i];
        best_rule = i;
      }
    }
    if (extra_pos < extra.size() && (!best || extra[extra_pos] < *best)) {
      best = extra[extra_pos];
      best_rule = rules.size();
    }
    if (!best || *best > upper) break;
    if (best_rule < rules.size()) heads[best_rule] = rules[best_rule]->next();
    else ++extra_pos;
    if (last && *last == *best) continue;
    last = best;
    if (*best < lower || excluded.contains(*best)) continue;
    out.push_back(*best);
  }
  return out;
}

}  // namespace

void emit_occurrence_if_in_window(std::vector<IcsOccurrence>& out, const IcsEvent& event, Instant start,
                                  std::int64_t duration_seconds, bool all_day, Instant window_start,
                                  Instant window_end) {
  Instant end = start + seconds{duration_seconds};
  if (!(end > window_start && start < window_end)) return;
  IcsOccurrence o;
  o.uid = event.uid;
  o.title = has_text(event.summary) ? event.summary : "Busy";
  if (event.location && has_text(*event.location)) o.location = event.location;
  const std::optional<std::string>* sources[] = {&event.conference_url, &event.location, &event.description, &event.url};
  for (const auto* s : sources) {
    if (*s && (o.join_url = find_meeting_url(**s))) break;
  }
  if (!o.join_url) o.join_url = find_meeting_url(event.summary);
  o.start = start;
  o.end = end;
  o.all_day = all_day;
  out.push_back(std::move(o));
}

namespace {

// The wall time of `at` where the event's DTSTART is written: its named zone, its fixed offset,
// UTC, or the system zone for floating times and dates.
WallTime wall_of_event(Instant at, const IcsTimeValue& dtstart, ZoneContext& zones) {
  if (dtstart.kind == IcsTimeValue::Kind::Utc) return WallTime{at.time_since_epoch()};
  if (dtstart.kind == IcsTimeValue::Kind::Zoned) {
    const IcsZone& z = zones.resolve(dtstart.tzid);
    if (z.kind == IcsZone::Kind::Named) return instant_to_wall(at, z.zone);
    if (z.kind == IcsZone::Kind::Fixed) return WallTime{at.time_since_epoch() + seconds{z.offset}};
  }
  return instant_to_wall(at, zones.system_zone());
}

using LocalDay = std::chrono::local_days;

}  // namespace

std::vector<IcsOccurrence> expand_ics_calendar(const IcsCalendar& calendar, Instant window_start, Instant window_end,
                                               const date::time_zone* system_zone, const ExpansionLimits& limits) {
  ZoneContext zones(calendar.vtimezone_offsets, system_zone);
  Budget budget(limits);
  std::set<std::pair<std::string_view, Instant>> overridden;
  // (uid, date, RECURRENCE-ID is a date) of every override, for series of the other value type.
  std::set<std::tuple<std::string_view, LocalDay, bool>> overridden_days;
  for (const IcsEvent& e : calendar.events) {
    if (!e.recurrence_id) continue;
    if (auto at = ics_value_to_instant(*e.recurrence_id, zones)) {
      overridden.emplace(e.uid, *at);
      overridden_days.emplace(e.uid, std::chrono::floor<days>(e.recurrence_id->wall),
                              e.recurrence_id->kind == IcsTimeValue::Kind::Date);
    }
  }

  std::vector<IcsOccurrence> out;
  for (const IcsEvent& e : calendar.events) {
    if (e.cancelled && !e.recurrence_id) continue;
    if (!e.dtstart) continue;
    auto start = ics_value_to_instant(*e.dtstart, zones);
    if (!start) continue;
    const bool all_day = e.dtstart->kind == IcsTimeValue::Kind::Date;

    std::int64_t duration = all_day ? 86400 : 0;
    std::optional<Instant> end = e.dtend ? ics_value_to_instant(*e.dtend, zones) : std::nullopt;
    if (end && *end > *start) {
      duration = (*end - *start).count();
    } else if (e.duration) {
      if (e.duration->overflow) continue;  // a length beyond any calendar: the event is unusable
      duration = e.duration->seconds;
    }
    // Keep start + duration and window start - duration inside the calendar's years.
    if (duration > kMaxDurationSeconds || duration < -kMaxDurationSeconds) continue;

    if (e.recurrence_id) {
      if (!e.cancelled) emit_occurrence_if_in_window(out, e, *start, duration, all_day, window_start, window_end);
      continue;
    }
    std::vector<Instant> instances;
    if (!e.rrules.empty() || !e.rdates.empty()) {
      budget.start_event();
      instances = recurrence_instances(e, *start, window_start - seconds{duration}, window_end, zones, budget);
    } else {
      instances.push_back(*start);
    }
    // A RECURRENCE-ID of the other value type (RFC 5545 wants the same; Exchange writes a zoned
    // midnight on all-day series) replaces the series' first instance on its own date.
    std::set<LocalDay> replaced_days;
    for (Instant at : instances) {
      if (overridden.contains({std::string_view(e.uid), at})) continue;
      const LocalDay day = std::chrono::floor<days>(wall_of_event(at, *e.dtstart, zones));
      if (overridden_days.contains({std::string_view(e.uid), day, !all_day}) && replaced_days.insert(day).second)
        continue;
      emit_occurrence_if_in_window(out, e, at, duration, all_day, window_start, window_end);
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const IcsOccurrence& a, const IcsOccurrence& b) {
    if (a.start != b.start) return a.start < b.start;
    return a.title < b.title;
  });
  return out;
}

std::vector<IcsOccurrence> parse_and_expand_ics(std::string_view text, Instant window_start, Instant window_end,
                                                const date::time_zone* system_zone, const ExpansionLimits& limits) {
  return expand_ics_calendar(read_ics_calendar(text), window_start, window_end, system_zone, limits);
}

}  // namespace quorvel::ics

#include "ics/ics_expand.hpp"

#include <date/tz.h>
#include <libical/ical.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "ics/meeting_links.hpp"

namespace quorvel::ics {
namespace {

using std::chrono::days;
using std::chrono::seconds;

// Candidate steps one rule may take before it is given up; bounds rules whose instances are all
// filtered out or excluded.
constexpr long kMaxRuleSteps = 200'000;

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

// One rule's instances as instants, in order, starting near the lower bound.
class RuleStream {
 public:
  static std::unique_ptr<RuleStream> create(const std::string& text, WallTime start, bool is_date, RuleZone zone,
                                            Instant lower) {
    icalrecurrencetype rule = icalrecurrencetype_from_string(text.c_str());
    if (rule.freq == ICAL_NO_RECURRENCE) return nullptr;
    if (rule.interval < 1) return nullptr;
    // A UTC UNTIL is compared in the event's own wall time.
    if (!icaltime_is_null_time(rule.until) && icaltime_is_utc(rule.until)) {
      WallTime until_utc = from_ical(rule.until);
      WallTime until_wall = zone.to_wall(Instant{until_utc.time_since_epoch()});
      rule.until = to_ical(until_wall, is_date);
    }
    if (is_date && !icaltime_is_null_time(rule.until) && !rule.until.is_date) {
      rule.until = to_ical(from_ical(rule.until), true);
    }

    // Sub-daily rules are moved forward by whole periods to just before the window: libical
    // would otherwise step through every minute since DTSTART.
    WallTime seed = start;
    const long unit = sub_daily_unit(rule.freq);
    const WallTime lower_wall = zone.to_wall(lower) - days{2};
    if (unit > 0 && seed < lower_wall && (rule.count == 0 || !has_by_parts(rule))) {
      const long long period = static_cast<long long>(unit) * rule.interval;
      long long periods = (lower_wall - seed).count() / period;
      if (rule.count > 0) {
        if (periods >= rule.count) return nullptr;
        rule.count -= static_cast<int>(periods);
      }
      seed += seconds{periods * period};
    }

    icalrecur_iterator* it = icalrecur_iterator_new(rule, to_ical(seed, is_date));
    if (!it) return nullptr;
    auto stream = std::unique_ptr<RuleStream>(new RuleStream(it, zone));
    // Daily and longer rules without COUNT can seek; libical refuses to seek a counted rule.
    if (unit == 0 && rule.count == 0 && seed < lower_wall) icalrecur_iterator_set_start(it, to_ical(lower_wall, is_date));
    return stream;
  }

  ~RuleStream() { icalrecur_iterator_free(it_); }
  RuleStream(const RuleStream&) = delete;
  RuleStream& operator=(const RuleStream&) = delete;

  // The next instance, or nothing when the rule has ended or gave up.
  std::optional<Instant> next() {
    if (++steps_ > kMaxRuleSteps) return std::nullopt;
    icaltimetype t = icalrecur_iterator_next(it_);
    if (icaltime_is_null_time(t)) return std::nullopt;
    return zone_.to_instant(from_ical(t));
  }

 private:
  RuleStream(icalrecur_iterator* it, RuleZone zone) : it_(it), zone_(zone) {}
  icalrecur_iterator* it_;
  RuleZone zone_;
  long steps_ = 0;
};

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
                                          ZoneContext& zones) {
  auto anchor = rule_anchor(*e.dtstart, dtstart_instant, zones);
  if (!anchor) return {dtstart_instant};
  const bool is_date = e.dtstart->kind == IcsTimeValue::Kind::Date;

  std::vector<std::unique_ptr<RuleStream>> rules;
  for (const std::string& text : e.rrules) {
    auto stream = RuleStream::create(text, anchor->first, is_date, anchor->second, lower);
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

std::vector<IcsOccurrence> expand_ics_calendar(const IcsCalendar& calendar, Instant window_start, Instant window_end,
                                               const date::time_zone* system_zone) {
  ZoneContext zones(calendar.vtimezone_offsets, system_zone);
  std::set<std::pair<std::string_view, Instant>> overridden;
  for (const IcsEvent& e : calendar.events) {
    if (!e.recurrence_id) continue;
    if (auto at = ics_value_to_instant(*e.recurrence_id, zones)) overridden.emplace(e.uid, *at);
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
      instances = recurrence_instances(e, *start, window_start - seconds{duration}, window_end, zones);
    } else {
      instances.push_back(*start);
    }
    for (Instant at : instances) {
      if (overridden.contains({std::string_view(e.uid), at})) continue;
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
                                                const date::time_zone* system_zone) {
  return expand_ics_calendar(read_ics_calendar(text), window_start, window_end, system_zone);
}

}  // namespace quorvel::ics

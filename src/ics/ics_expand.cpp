#include "ics/ics_expand.hpp"

#include <date/tz.h>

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

// Longer than any calendar can show (about 10,000 years); such an event is skipped.
constexpr std::int64_t kMaxDurationSeconds = 10'000LL * 366 * 86'400;

bool has_text(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return !(c == ' ' || (c >= 0x09 && c <= 0x0D)); });
}

// A rule whose UNTIL lies before DTSTART has no instance of its own.
bool ends_before_start(const RecurrenceRule& rule, WallTime start, RuleZone zone) {
  if (!rule.until) return false;
  const RuleUntil& u = *rule.until;
  switch (u.kind) {
    case RuleUntil::Kind::Date: return u.value + days{1} <= start;
    case RuleUntil::Kind::Wall: return u.value < start;
    case RuleUntil::Kind::Utc: return Instant{u.value.time_since_epoch()} < zone.to_instant(start);
  }
  return false;
}

// A rule that yields nothing at all: its DTSTART still stands.
class StartOnly final : public RuleInstances {
 public:
  explicit StartOnly(Instant start) : start_(start) {}
  std::optional<Instant> next() override {
    if (done_) return std::nullopt;
    done_ = true;
    return start_;
  }

 private:
  Instant start_;
  bool done_ = false;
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
                                          ZoneContext& zones, StepBudget& budget) {
  auto anchor = rule_anchor(*e.dtstart, dtstart_instant, zones);
  if (!anchor) return {dtstart_instant};
  const bool is_date = e.dtstart->kind == IcsTimeValue::Kind::Date;

  std::vector<std::unique_ptr<RuleInstances>> rules;
  for (const std::string& text : e.rrules) {
    auto rule = parse_recurrence_rule(text);
    if (!rule) return {dtstart_instant};
    // UNTIL before DTSTART: the rule has no instance of its own, and the event is not lost.
    if (ends_before_start(*rule, anchor->first, anchor->second)) {
      if (is_date && rule->freq < Frequency::Daily) return {dtstart_instant};
      rules.push_back(std::make_unique<StartOnly>(anchor->second.to_instant(anchor->first)));
      continue;
    }
    auto stream = rule_instances(*rule, anchor->first, is_date, anchor->second, lower, upper, budget);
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

// What an occurrence of `event` carries besides its times; the same for all of them.
IcsOccurrence occurrence_of(const IcsEvent& event) {
  IcsOccurrence o;
  o.uid = event.uid;
  o.title = has_text(event.summary) ? event.summary : "Busy";
  if (event.location && has_text(*event.location)) o.location = event.location;
  const std::optional<std::string>* sources[] = {&event.conference_url, &event.location, &event.description, &event.url};
  for (const auto* s : sources) {
    if (*s && (o.join_url = find_meeting_url(**s))) break;
  }
  if (!o.join_url) o.join_url = find_meeting_url(event.summary);
  return o;
}

}  // namespace

void emit_occurrence_if_in_window(std::vector<IcsOccurrence>& out, const IcsEvent& event, Instant start,
                                  std::int64_t duration_seconds, bool all_day, Instant window_start,
                                  Instant window_end) {
  Instant end = start + seconds{duration_seconds};
  if (!(end > window_start && start < window_end)) return;
  IcsOccurrence o = occurrence_of(event);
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

namespace {

// An occurrence found but not yet built: its event, its times and its place in the feed's order.
struct Candidate {
  Instant start;
  std::int64_t duration = 0;
  std::uint64_t seq = 0;      // order of finding: events in feed order, instances in time order
  std::int64_t distance = 0;  // seconds from the instant the nearest are kept around
  std::uint32_t event = 0;
  bool all_day = false;
};

// The occurrences kept, bounded by count and size: when over, the one farthest from the focus
// goes (of two as far, the one found later).
class KeptOccurrences {
 public:
  KeptOccurrences(const ExpansionLimits& limits, Instant focus) : limits_(limits), focus_(focus) {}

  void add(Candidate c, std::size_t bytes) {
    const Instant end = c.start + seconds{c.duration};
    c.distance = end <= focus_ ? (focus_ - end).count() : c.start > focus_ ? (c.start - focus_).count() : 0;
    if (limits_.max_occurrences == 0) return;
    if (heap_.size() >= limits_.max_occurrences && !closer(c, heap_.front().c)) return;  // cheap refusal when full
    heap_.push_back(Held{c, bytes});
    std::push_heap(heap_.begin(), heap_.end(), farther);
    bytes_ += bytes;
    while (heap_.size() > limits_.max_occurrences || (bytes_ > limits_.max_bytes && !heap_.empty())) {
      std::pop_heap(heap_.begin(), heap_.end(), farther);
      bytes_ -= heap_.back().bytes;
      heap_.pop_back();
    }
  }

  std::vector<Candidate> take() {
    std::vector<Candidate> out;
    out.reserve(heap_.size());
    for (const Held& h : heap_) out.push_back(h.c);
    std::sort(out.begin(), out.end(), [](const Candidate& a, const Candidate& b) { return a.seq < b.seq; });
    return out;
  }

 private:
  struct Held {
    Candidate c;
    std::size_t bytes;
  };
  static bool closer(const Candidate& a, const Candidate& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.seq < b.seq;
  }
  // Heap order: the farthest on top.
  static bool farther(const Held& a, const Held& b) { return closer(a.c, b.c); }

  const ExpansionLimits& limits_;
  Instant focus_;
  std::vector<Held> heap_;
  std::size_t bytes_ = 0;
};

// About what one stored occurrence of `o` takes (its JSON record).
std::size_t stored_size(const IcsOccurrence& o) {
  return 96 + o.uid.size() + o.title.size() + (o.location ? o.location->size() : 0) +
         (o.join_url ? o.join_url->size() : 0);
}

}  // namespace

std::vector<IcsOccurrence> expand_ics_calendar(const IcsCalendar& calendar, Instant window_start, Instant window_end,
                                               const date::time_zone* system_zone, const ExpansionLimits& limits) {
  ZoneContext zones(calendar.vtimezone_offsets, system_zone);
  std::set<std::pair<std::string_view, Instant>> overridden;
  // (uid, date, RECURRENCE-ID is a date) of every override, for series of the other value type.
  std::set<std::tuple<std::string_view, LocalDay, bool>> overridden_days;
  std::size_t recurring = 0;
  for (const IcsEvent& e : calendar.events) {
    if (!e.recurrence_id) {
      recurring += !e.cancelled && (!e.rrules.empty() || !e.rdates.empty());
      continue;
    }
    if (auto at = ics_value_to_instant(*e.recurrence_id, zones)) {
      overridden.emplace(e.uid, *at);
      overridden_days.emplace(e.uid, std::chrono::floor<days>(e.recurrence_id->wall),
                              e.recurrence_id->kind == IcsTimeValue::Kind::Date);
    }
  }

  // Each recurring event may take an even share of what the feed's steps left: a share never
  // shrinks from one event to the next, so events late in a long feed fare like the first ones.
  long long feed_left = limits.steps_per_feed;
  KeptOccurrences kept(limits, limits.nearest_to.value_or(window_start));
  std::vector<std::optional<IcsOccurrence>> built(calendar.events.size());
  std::vector<std::size_t> sizes(calendar.events.size());
  std::uint64_t seq = 0;
  auto emit = [&](std::uint32_t index, Instant start, std::int64_t duration, bool all_day) {
    const Instant end = start + seconds{duration};
    if (!(end > window_start && start < window_end)) return;
    if (!built[index]) {
      built[index] = occurrence_of(calendar.events[index]);
      sizes[index] = stored_size(*built[index]);
    }
    kept.add(Candidate{start, duration, seq++, 0, index, all_day}, sizes[index]);
  };

  for (std::uint32_t index = 0; index < calendar.events.size(); ++index) {
    const IcsEvent& e = calendar.events[index];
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
      if (!e.cancelled) emit(index, *start, duration, all_day);
      continue;
    }
    std::vector<Instant> instances;
    if (!e.rrules.empty() || !e.rdates.empty()) {
      const long long share = feed_left / static_cast<long long>(std::max<std::size_t>(recurring, 1));
      StepBudget budget(std::min(share, limits.steps_per_event));
      const long long granted = budget.left();
      instances = recurrence_instances(e, *start, window_start - seconds{duration}, window_end, zones, budget);
      feed_left = std::max(0LL, feed_left - (granted - budget.left()));
      if (recurring > 1) --recurring;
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
      emit(index, at, duration, all_day);
    }
  }

  const std::vector<Candidate> found = kept.take();
  std::vector<IcsOccurrence> out;
  out.reserve(found.size());
  for (const Candidate& c : found) {
    IcsOccurrence o = *built[c.event];
    o.start = c.start;
    o.end = c.start + seconds{c.duration};
    o.all_day = c.all_day;
    out.push_back(std::move(o));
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

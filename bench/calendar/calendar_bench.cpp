// A large synthetic feed (10,000 events, 500 of them recurring, about 5 MB, folded lines, four
// kinds of zones) read by our reader, by libical's icalparser, and read plus expanded.
//   build/<dir>/bench/calendar/calendar_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <cstdio>
#include <string>

#include "calendar/occurrences.hpp"
#include "ics/ics_expand.hpp"
#include "ics/ics_reader.hpp"

namespace {

constexpr std::int64_t kNowMs = 1'704'888'000'000;  // 2024-01-10 12:00 UTC

// Folds a content line at 75 octets as calendar producers do.
void add_line(std::string& out, const std::string& line) {
  size_t pos = 0;
  // Folding keeps every physical line at 75 octets: the first piece takes 75, and each later piece
  // takes 74 because its continuation line starts with a space. A 200-octet line becomes 75, then
  // 1+74, then 1+51 octets.
  while (line.size() - pos > 75) {
    out.append(line, pos, pos == 0 ? 75 : 74);
    out += "\r\n ";
    pos += pos == 0 ? 75 : 74;
  }
  // Whatever is left, at most 75 octets, ends the line; a line of 75 or fewer octets is never
  // folded.
  out.append(line, pos);
  out += "\r\n";
}

std::string make_feed() {
  // Events cycle through these four by i % 4; the empty entry gives the UTC form, with no TZID and
  // a trailing "Z".
  const char* zones[] = {";TZID=Europe/Berlin", ";TZID=\"W. Europe Standard Time\"", ";TZID=America/New_York", ""};
  std::string out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Bench//EN\r\nX-WR-CALNAME:Bench\r\n";
  // Only Europe/Berlin gets a VTIMEZONE block; the other two TZIDs are referenced without a
  // definition in the feed.
  out += "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
  for (int i = 0; i < 10'000; ++i) {
    // Every 20th event recurs, which gives 500 of the 10,000.
    const bool recurring = i % 20 == 0;
    // Day runs 1..28 and month 1..3, advancing once per 28 events, and hour runs 8..17, so the end
    // at hour + 1 is at most 18 and never crosses midnight.
    const int day = 1 + i % 28, month = 1 + (i / 28) % 3, hour = 8 + i % 10;
    char start[32], end[32];
    std::snprintf(start, sizeof start, "2024%02d%02dT%02d%02d00", month, day, hour, (i * 7) % 60);
    std::snprintf(end, sizeof end, "2024%02d%02dT%02d%02d00", month, day, hour + 1, (i * 7) % 60);
    const char* zone = zones[i % 4];
    const std::string z = *zone ? zone : "";
    const std::string utc = *zone ? "" : "Z";
    out += "BEGIN:VEVENT\r\n";
    add_line(out, "UID:event-" + std::to_string(i) + "-3f9a2c71b0e44d2f8a61@bench.example.com");
    add_line(out, "DTSTAMP:20240101T000000Z");
    add_line(out, "DTSTART" + z + ":" + start + utc);
    add_line(out, "DTEND" + z + ":" + end + utc);
    add_line(out, "SUMMARY:Meeting " + std::to_string(i) + " \\, planning\\; review");
    add_line(out, "LOCATION:Building " + std::to_string(i % 40) + "\\, Room " + std::to_string(i % 300));
    add_line(out,
             "DESCRIPTION:Agenda for the session:\\n1. Status of the open items from last week\\n2. Decisions\\n"
             "3. Next steps\\nJoin: https://zoom.us/j/" +
                 std::to_string(900000000 + i) + "?pwd=Zm9vYmFyYmF6");
    add_line(out, "STATUS:CONFIRMED");
    if (recurring) {
      // Events with i % 40 == 0 repeat weekly without end; the other recurring ones, such as i =
      // 20 or 60, repeat every second day 200 times.
      add_line(out, i % 40 == 0 ? "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR" : "RRULE:FREQ=DAILY;INTERVAL=2;COUNT=200");
      // The excluded date is the series' own first start.
      add_line(out, "EXDATE" + z + ":" + std::string(start) + utc);
    }
    out += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n";
    out += "END:VEVENT\r\n";
  }
  out += "END:VCALENDAR\r\n";
  return out;
}

const std::string& feed() {
  // Built once on the first call and reused by all three benchmarks.
  static const std::string text = make_feed();
  return text;
}

void BM_ReadIcsCalendar(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(quorvel::ics::read_ics_calendar(feed()));
  // Throughput is iterations times feed size, so the report shows bytes per second of feed read.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed().size()));
}

void BM_LibicalParser(benchmark::State& state) {
  for (auto _ : state) {
    icalcomponent* c = icalparser_parse_string(feed().c_str());
    benchmark::DoNotOptimize(c);
    // Freed each iteration so memory does not grow across iterations.
    icalcomponent_free(c);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * feed().size()));
}

void BM_ParseAndExpand(benchmark::State& state) {
  std::size_t count = 0;
  for (auto _ : state) {
    auto list = quorvel::expand_calendar_window(feed(), kNowMs);
    // Only the last iteration's count is kept; every iteration reads the same feed with the same
    // fixed time.
    count = list.size();
    benchmark::DoNotOptimize(list);
  }
  // Custom counters take the place of bytes processed for this benchmark.
  state.counters["occurrences"] = static_cast<double>(count);
  state.counters["feed_MB"] = static_cast<double>(feed().size()) / 1e6;
}

BENCHMARK(BM_ReadIcsCalendar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibicalParser)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndExpand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

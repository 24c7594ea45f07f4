// Answers what our calendar expansion makes of recurring events, for the comparison with the
// reference expander in recurrence_check.py. Reads a JSON array of cases on stdin, each
// {"zone": "UTC"|IANA name, "dtstart": "YYYYMMDDTHHMMSS", "rule": RRULE value, "ws": s, "we": s},
// and writes one {"starts": [unix seconds...], "micros": CPU microseconds} per case: the starts of
// the occurrences listed for a zero-length event with that DTSTART and rule in the window
// (ws, we), expanded as the app expands a feed.
#include <time.h>

#include <chrono>
#include <iostream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "ics/ics_expand.hpp"

namespace {

long long thread_cpu_micros() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<long long>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

}  // namespace

int main() {
  using nlohmann::json;
  using namespace quorvel::ics;
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const json cases = json::parse(input);
  const auto* utc = find_iana_zone("Etc/UTC");
  json out = json::array();
  for (const json& c : cases) {
    const std::string zone = c.at("zone").get<std::string>();
    const std::string dtstart = c.at("dtstart").get<std::string>();
    // "DATE": a whole-day event (its date repeats at midnight of the system zone, UTC here).
    const std::string start_line = zone == "UTC"    ? "DTSTART:" + dtstart + "Z"
                                   : zone == "DATE" ? "DTSTART;VALUE=DATE:" + dtstart.substr(0, 8)
                                                    : "DTSTART;TZID=" + zone + ":" + dtstart;
    const std::string feed = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:probe\r\n" + start_line +
                             "\r\nDURATION:PT0S\r\nRRULE:" + c.at("rule").get<std::string>() +
                             "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const Instant ws{std::chrono::seconds{c.at("ws").get<long long>()}};
    const Instant we{std::chrono::seconds{c.at("we").get<long long>()}};
    const long long before = thread_cpu_micros();
    const auto list = parse_and_expand_ics(feed, ws, we, utc);
    const long long micros = thread_cpu_micros() - before;
    json starts = json::array();
    for (const auto& o : list) starts.push_back(o.start.time_since_epoch().count());
    out.push_back({{"starts", starts}, {"micros", micros}});
  }
  std::cout << out.dump() << '\n';
  return 0;
}

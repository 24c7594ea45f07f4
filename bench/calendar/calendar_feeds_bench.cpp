// The hostile feeds of the calendar's recurrence issue, measured as the app meets them:
//   expand  a feed into the occurrences a subscription stores (what adding or refreshing it does
//           after the download): CPU time, the occurrences kept, the process's peak memory;
//   events  each hard rule alone: the CPU time of its event;
//   list    a subscription of the feed stored in a private data folder, then "calendar_list"
//           through the real dispatcher: the first answer and the median of the next ones.
// Only interfaces the program had before the issue are used, so the same source builds against
// an older tree for side-by-side figures (bench/calendar/run_feeds_bench.sh).
//   calendar_feeds_bench expand|list FEED   (FEED: never20, minutely250, minutely1000,
//                                            minutely20000, oldseries)
//   calendar_feeds_bench events
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/dispatcher.hpp"
#include "calendar/calendar_files.hpp"
#include "calendar/occurrences.hpp"
#include "common/clock.hpp"

namespace {

using namespace quorvel;

// The same fixed instant feeds the expansion and FixedClock, so the stored occurrences and the
// listing use one window.
constexpr std::int64_t kNowMs = 1'704'888'000'000;  // 2024-01-10 12:00 UTC

// CPU time of the whole process, all threads included, in milliseconds.
double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// A steady clock, so wall intervals are not moved by changes to the system time.
double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// On Linux ru_maxrss is in kilobytes, so dividing by 1024 gives the peak resident size since the
// process started, in MB.
long peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

// The second field of /proc/self/statm is resident pages; multiplied by the page size it gives the
// current resident size, or 0 if the file cannot be opened or read.
long rss_mb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE) / (1024 * 1024);
}

// Each event lasts a fixed 30 minutes; any extra content lines go before the RRULE.
std::string event(const std::string& uid, const std::string& start, const std::string& rule,
                  const std::string& extra = "") {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\nDTSTART:" + start + "\r\nDURATION:PT30M\r\n" +
         extra + "RRULE:" + rule + "\r\nEND:VEVENT\r\n";
}

std::string calendar(const std::string& events) { return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + events + "END:VCALENDAR\r\n"; }

std::string feed(const std::string& name) {
  std::string events;
  // Ten pairs of the two rules, 20 events in all.
  if (name == "never20") {
    for (int i = 0; i < 10; ++i) {
      events += event("a" + std::to_string(i), "20240101T090000Z", "FREQ=MONTHLY;BYDAY=5MO;BYMONTHDAY=1,2,3");
      events += event("b" + std::to_string(i), "20240101T090000Z", "FREQ=MONTHLY;BYMONTHDAY=15;BYSETPOS=2");
    }
  } else if (name.starts_with("minutely")) {
    // The digits after "minutely" give the event count, so "minutely250" makes 250 events, each
    // repeating every minute from its start.
    const int n = std::stoi(name.substr(8));
    for (int i = 0; i < n; ++i) events += event("m" + std::to_string(i), "20231201T000000Z", "FREQ=MINUTELY");
  } else if (name == "oldseries") {
    // 12,000 weekly series, each ending after 10 occurrences, with starts spread over 2010..2019,
    // months 1..12, days 1..28 and hours 8..16; then one open weekly series that is still running
    // at the fixed time.
    for (int i = 0; i < 12'000; ++i) {
      char start[32];
      std::snprintf(start, sizeof start, "%04d%02d%02dT%02d0000Z", 2010 + i % 10, 1 + i % 12, 1 + i % 28, 8 + i % 9);
      events += event("old-" + std::to_string(i) + "@example.com", start, "FREQ=WEEKLY;COUNT=10;BYDAY=TU,TH");
    }
    events += event("standup", "20231207T090000Z", "FREQ=WEEKLY");
  } else {
    std::fprintf(stderr, "unknown feed %s\n", name.c_str());
    std::exit(2);
  }
  return calendar(events);
}

int expand(const std::string& name) {
  const std::string text = feed(name);
  // Measured after the feed text is built, so the figure printed as "before" includes the text.
  const long rss_before = rss_mb();
  const double cpu = cpu_ms(), wall = wall_ms();
  const auto list = expand_calendar_window(text, kNowMs);
  const double cpu_used = cpu_ms() - cpu, wall_used = wall_ms() - wall;
  // The count of the one open series shows whether it survives among the many old ones.
  const auto standup = std::count_if(list.begin(), list.end(), [](const auto& o) { return o.uid == "standup"; });
  std::printf("expand %-14s feed %7.1f KB  %9zu occurrences  standup %2ld  %9.1f ms CPU  %9.1f ms wall  peak %5ld MB (%ld MB before)\n",
              name.c_str(), text.size() / 1024.0, list.size(), static_cast<long>(standup), cpu_used, wall_used,
              peak_rss_mb(), rss_before);
  return 0;
}

int events() {
  // Each row is a DTSTART and the RRULE expanded alone in a one-event calendar.
  const char* rules[][2] = {
      {"20240101T090000Z", "FREQ=MONTHLY;BYDAY=5MO;BYMONTHDAY=1,2,3"},
      {"20240101T090000Z", "FREQ=MONTHLY;BYMONTHDAY=15;BYSETPOS=2"},
      {"20240105T090000Z", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1"},
      {"20240101T060000Z", "FREQ=MONTHLY;BYDAY=-2MO;BYHOUR=6,9,21;BYSETPOS=1"},
      {"19000101T000000Z", "FREQ=DAILY;COUNT=99999999;BYHOUR=0,6,12,18;BYMINUTE=0,30"},
      {"19700101T000000Z", "FREQ=MINUTELY;COUNT=99999999;BYHOUR=6"},
      {"00010101T090000Z", "FREQ=YEARLY;INTERVAL=3;BYWEEKNO=53;COUNT=9999"},
      {"00010101T090000Z", "FREQ=DAILY;INTERVAL=2;BYMONTH=1,2;COUNT=999999999"},
      {"00010101T090000Z", "FREQ=SECONDLY;INTERVAL=86399;BYHOUR=3;COUNT=99999999"},
      {"00010101T090000Z", "FREQ=MINUTELY;INTERVAL=1441;BYMONTH=1,2;COUNT=99999999999"},
      {"20231201T000000Z", "FREQ=SECONDLY"},
  };
  for (const auto& r : rules) {
    const std::string text = calendar(event("e", r[0], r[1]));
    double best = 1e300;
    std::size_t n = 0;
    // The smallest CPU time of three runs is reported, to damp noise; the occurrence count comes
    // from the last run.
    for (int i = 0; i < 3; ++i) {
      const double cpu = cpu_ms();
      n = expand_calendar_window(text, kNowMs).size();
      best = std::min(best, cpu_ms() - cpu);
    }
    std::printf("event %9.2f ms CPU  %4zu occurrences  DTSTART %s  %s\n", best, n, r[0], r[1]);
  }
  return 0;
}

// Turns the dispatcher's reply into the promise's value; a rejection becomes text prefixed
// "rejected: ", so the waiting future always gets a value. A promise can be set only once, so each
// handle takes a single resolve or reject.
class WaitReply final : public ReplyHandle {
 public:
  explicit WaitReply(std::promise<std::string> done) : done_(std::move(done)) {}
  void resolve(Reply reply) override { done_.set_value(std::move(reply.body)); }
  void reject(std::string sentence) override { done_.set_value("rejected: " + sentence); }

 private:
  std::promise<std::string> done_;
};

// Wall time is pinned to kNowMs so the listing sees the same moment the stored expansion used,
// while monotonic time stays real.
class FixedClock final : public Clock {
 public:
  std::uint64_t unix_ms() const override { return kNowMs; }
  std::chrono::steady_clock::time_point monotonic() const override { return std::chrono::steady_clock::now(); }
};

int list(const std::string& name) {
  // A folder per process id; APPDATA points there, and the cache file is later read from under it
  // as Quorvel/calendar-cache.json.
  const auto folder = std::filesystem::temp_directory_path() / ("quorvel-feeds-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  ::setenv("APPDATA", folder.c_str(), 1);
  const long rss_start = rss_mb();
  {
    // What a subscription leaves behind: its source and its occurrences.
    auto occurrences = expand_calendar_window(feed(name), kNowMs);
    Source source{"cal-1", name, "https://example.com/" + name + ".ics", "blue", true};
    // The source records how many occurrences were stored.
    source.count = occurrences.size();
    (void)calendar_files().store_source_occurrences("cal-1", std::move(occurrences));
    (void)calendar_files().sources.save({source});
  }
  // Shifting by 20 turns bytes into whole MB, rounded down.
  const long cache_mb = static_cast<long>(std::filesystem::file_size(folder / "Quorvel" / "calendar-cache.json") >> 20);

  auto channel = MediaChannel::make();
  Shared shared(channel.first, std::chrono::steady_clock::now());
  FixedClock clock;
  Ports ports;
  ports.clock = &clock;
  Dispatcher dispatcher(shared, ports);
  std::vector<double> times, cpus;  // the answer's wall time; the process's CPU time meanwhile
  std::size_t entries = 0;
  const double began = wall_ms();
  // The first two calls always run; later ones run only while less than 20 s of wall time has
  // passed, up to 21 calls.
  for (int i = 0; i < 21 && (i < 2 || wall_ms() - began < 20'000); ++i) {  // slow lists: fewer calls
    std::promise<std::string> done;
    auto answer = done.get_future();
    CommandCall call{"calendar_list", JsonIn::object(), std::make_unique<WaitReply>(std::move(done))};
    const double start = wall_ms(), cpu = cpu_ms();
    dispatcher.invoke_handler(call);
    const std::string body = answer.get();
    times.push_back(wall_ms() - start);
    cpus.push_back(cpu_ms() - cpu);
    // Entries are counted as the '{' characters in the last answer's body.
    entries = static_cast<std::size_t>(std::count(body.begin(), body.end(), '{'));
  }
  // The first call is left out; with 20 later calls the median is the 11th after sorting, the
  // index size / 2.
  std::vector<double> later(times.begin() + 1, times.end()), later_cpu(cpus.begin() + 1, cpus.end());
  std::sort(later.begin(), later.end());
  std::sort(later_cpu.begin(), later_cpu.end());
  std::printf("list   %-14s cache %5ld MB  %7zu entries  first %9.1f ms (%.1f ms CPU)  then median %8.2f ms (%.2f ms CPU, %zu calls)  rss %5ld MB (%ld MB at start)\n",
              name.c_str(), cache_mb, entries, times[0], cpus[0], later[later.size() / 2],
              later_cpu[later_cpu.size() / 2], later.size(), rss_mb(), rss_start);
  std::filesystem::remove_all(folder);
  // Flushed first because _Exit does not flush stdio buffers or run destructors.
  std::fflush(stdout);
  _Exit(0);  // like the app: pool threads may still hold what they used
}

}  // namespace

int main(int argc, char** argv) {
  // With no arguments the mode is empty and falls through to the usage message and exit status 2.
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "expand" && argc > 2) return expand(argv[2]);
  if (mode == "list" && argc > 2) return list(argv[2]);
  if (mode == "events") return events();
  std::fprintf(stderr, "usage: calendar_feeds_bench expand|list FEED | events\n");
  return 2;
}

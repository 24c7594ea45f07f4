// Tick scripts: the tracker driven by hand with a fixed clock and zone, checked against the rows it
// leaves in a real database file.
#include "usage/usage_sessions.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"
#include "usage/usage_fakes.hpp"
#include "usage/usage_sampler.hpp"
#include "usage/usage_settings.hpp"
#include "usage/usage_tracker.hpp"

namespace quorvel {
namespace {

using testing::FakeUsageTime;
using testing::local_time;
using testing::query_text;
using testing::TempDir;
using testing::TestStore;

// The operations a script step can perform; only Tick takes a sample, while the others call the
// settings, focus and clear commands or change the database file directly.
enum class Op { Tick, Pause, Resume, Disable, FocusBegin, FocusEnd, Clear, DeleteRows };

// A step runs with the fake clock at the script's start plus at, which may be negative to set the
// clock back; idle matters only for ticks.
struct Step {
  std::int64_t at;  // seconds after the script's start
  Op op = Op::Tick;
  std::string front;  // exe name in front for a tick; empty: no window; "?": a window of no known app
  std::int64_t idle = 0;
};

// The start is given as a local day and time in a zone offset seconds east of UTC, and rows is the
// expected query_text output, one line per session ordered by start then id, with - where focus_id
// is absent.
struct Script {
  const char* name;
  std::int64_t offset;   // local zone
  const char* day;       // local start day
  int hh, mm, ss;        // local start time
  std::vector<Step> steps;
  std::string rows;      // app|start|end|focus|day per session row, times relative to the start
};

// Lets GoogleTest print a script by its name in failure messages instead of its raw bytes.
void PrintTo(const Script& script, std::ostream* os) { *os << script.name; }

// Every fake app gets category Other and a display name built from its exe, so only the exe name
// decides which session a tick belongs to; Code.exe is stored as app id code.
ForegroundSample sample_of(const std::string& exe) {
  return ForegroundSample{exe, exe + " app", "Other"};
}

// Each script runs on a fresh database in its own temporary directory, so scripts share no state.
// The fake clock is set before every step, so pause, focus and clear see the same time as the
// ticks around them.
std::string run_script(const Script& s) {
  TempDir dir;
  FakeUsageTime time;
  time.offset = s.offset;
  TestStore t(dir.path(), time);
  const std::int64_t base = local_time(s.day, s.hh, s.mm, s.ss, s.offset);
  for (const Step& step : s.steps) {
    time.now = base + step.at;
    switch (step.op) {
      case Op::Tick:
        // The observation is built inside the callback the tracker invokes. A front of "?" becomes
        // an unknown window, an empty front leaves no sample, and idle is passed on every tick.
        usage_tracker_tick(t.slot, [&] {
          TrackerObservation seen;
          seen.idle_secs = step.idle;
          if (step.front == "?") seen.unknown_window_in_front = true;
          else if (!step.front.empty()) seen.sample = sample_of(step.front);
          return seen;
        });
        break;
      // Pause, Resume and Disable all keep the 15-minute idle limit and 90-day retention, so the
      // idle rule stays at 900 seconds throughout every script.
      case Op::Pause: EXPECT_TRUE(configure_usage_tracking(t.slot, true, true, 15, 90)); break;
      case Op::Resume: EXPECT_TRUE(configure_usage_tracking(t.slot, true, false, 15, 90)); break;
      case Op::Disable: EXPECT_TRUE(configure_usage_tracking(t.slot, false, false, 15, 90)); break;
      case Op::FocusBegin: usage_focus_begin(t.slot); break;
      // Ends focus session 1, the id that the first FocusBegin on a fresh store returns.
      case Op::FocusEnd: usage_focus_end(t.slot, 1); break;
      case Op::Clear: EXPECT_TRUE(usage_clear(t.slot)); break;
      // Removes the rows without going through the tracker, so its live row id no longer matches
      // any stored row.
      case Op::DeleteRows: testing::exec_sql(t.path, "DELETE FROM sessions"); break;
    }
  }
  // Times come back relative to the script start, so expected rows read in seconds; ordering by
  // started_at puts a row from a clock set back ahead of rows written earlier.
  const std::string b = std::to_string(base);
  return query_text(t.path, "SELECT app_id, started_at - " + b + ", ended_at - " + b +
                                ", ifnull(focus_id, '-'), day FROM sessions ORDER BY started_at, id");
}

// Ticks every 2 s from `from` to `to` inclusive with `front` in front.
std::vector<Step> ticks(std::int64_t from, std::int64_t to, const std::string& front, std::int64_t idle = 0) {
  std::vector<Step> out;
  // For example, ticks(4, 10, x) gives steps at 4, 6, 8 and 10; an odd span stops short of to, so
  // ticks(0, 5, x) ends at 4.
  for (std::int64_t at = from; at <= to; at += 2) out.push_back({at, Op::Tick, front, idle});
  return out;
}

// No sorting is done, so a script's parts must already be listed in the order they should run.
std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
  std::vector<Step> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class SessionScripts : public ::testing::TestWithParam<Script> {};

TEST_P(SessionScripts, LeaveTheExpectedRows) {
  EXPECT_EQ(run_script(GetParam()), GetParam().rows);
}

// Worked boundaries: a 20 s gap between ticks keeps one session, while 21 s closes it at the tick
// before the gap. With the 900 s idle limit, idle 899 keeps the session and 900 ends it at that
// tick; a new one opens only once idle drops back. Across midnight at +05:30 and at -08:00, a
// session from 23:59:50 with a tick at +14 splits into 0..10 on one day and 10..14 on the next.
const Script kScripts[] = {
    {"gap_of_20s_keeps_the_session", 0, "2024-03-09", 10, 0, 0,
     {{0, Op::Tick, "Code.exe"}, {2, Op::Tick, "Code.exe"}, {22, Op::Tick, "Code.exe"}, {24, Op::Tick, "Code.exe"},
      {26, Op::Tick, "Other.exe"}},
     "code|0|26|-|2024-03-09"},
    {"gap_of_21s_ends_it_at_the_previous_tick", 0, "2024-03-09", 10, 0, 0,
     {{0, Op::Tick, "Code.exe"}, {2, Op::Tick, "Code.exe"}, {23, Op::Tick, "Code.exe"}, {25, Op::Tick, "Code.exe"}},
     "code|0|2|-|2024-03-09\ncode|23|25|-|2024-03-09"},
    {"idle_at_the_threshold_closes_below_it_does_not", 0, "2024-03-09", 10, 0, 0,
     {{0, Op::Tick, "Code.exe"}, {2, Op::Tick, "Code.exe", 899}, {4, Op::Tick, "Code.exe", 900},
      {6, Op::Tick, "Code.exe", 1000}, {8, Op::Tick, "Code.exe", 0}, {10, Op::Tick, "Code.exe"}},
     "code|0|4|-|2024-03-09\ncode|8|10|-|2024-03-09"},
    {"the_notch_in_front_keeps_the_session", 0, "2024-03-09", 10, 0, 0,
     join({ticks(0, 2, "Code.exe"), ticks(4, 10, "Quorvel"), ticks(12, 14, "Code.exe")}),
     "code|0|14|-|2024-03-09"},
    {"the_lock_screen_closes_it_and_opens_nothing", 0, "2024-03-09", 10, 0, 0,
     join({ticks(0, 2, "Code.exe"), ticks(4, 8, "LockApp.exe"), ticks(10, 12, "Code.exe")}),
     "code|0|4|-|2024-03-09\ncode|10|12|-|2024-03-09"},
    {"no_window_in_front_keeps_the_session", 0, "2024-03-09", 10, 0, 0,
     join({ticks(0, 2, "Code.exe"), ticks(4, 6, ""), ticks(8, 8, "Code.exe")}),
     "code|0|8|-|2024-03-09"},
    {"a_window_of_no_known_app_ends_it_and_credits_nobody", 0, "2024-03-09", 10, 0, 0,
     join({ticks(0, 2, "Code.exe"), ticks(4, 8, "?"), ticks(10, 12, "Code.exe")}),
     "code|0|4|-|2024-03-09\ncode|10|12|-|2024-03-09"},
    {"a_switch_in_the_same_second_drops_the_empty_session", 0, "2024-03-09", 10, 0, 0,
     {{0, Op::Tick, "Code.exe"}, {0, Op::Tick, "Other.exe"}, {2, Op::Tick, "Other.exe"}},
     "other|0|2|-|2024-03-09"},
    {"a_focus_session_reopens_at_the_next_sample", 0, "2024-03-09", 10, 0, 0,
     join({ticks(0, 2, "Code.exe"), {{3, Op::FocusBegin}}, ticks(4, 6, "Code.exe"), {{7, Op::FocusEnd}},
           ticks(8, 10, "Code.exe")}),
     "code|0|4|-|2024-03-09\ncode|4|8|1|2024-03-09\ncode|8|10|-|2024-03-09"},
    {"midnight_east_of_utc", 5 * 3600 + 1800, "2024-03-09", 23, 59, 50,
     {{0, Op::Tick, "Code.exe"}, {14, Op::Tick, "Code.exe"}},
     "code|0|10|-|2024-03-09\ncode|10|14|-|2024-03-10"},
    {"midnight_west_of_utc", -8 * 3600, "2024-03-09", 23, 59, 50,
     {{0, Op::Tick, "Code.exe"}, {14, Op::Tick, "Code.exe"}},
     "code|0|10|-|2024-03-09\ncode|10|14|-|2024-03-10"},
    {"clock_set_back_into_the_previous_day", 3600, "2024-03-10", 0, 0, 30,
     {{0, Op::Tick, "Code.exe"}, {2, Op::Tick, "Code.exe"}, {-41, Op::Tick, "Code.exe"}, {-39, Op::Tick, "Code.exe"}},
     "code|-41|-39|-|2024-03-09\ncode|0|2|-|2024-03-10"},
    // Paused time is never credited: the session ends at the last tick before the pause.
    {"pausing_ends_the_session_at_the_last_sample", 0, "2024-03-09", 10, 0, 0,
     join({ticks(0, 4, "Code.exe"), {{5, Op::Pause}}, ticks(6, 600, "Code.exe"), {{601, Op::Resume}},
           ticks(602, 604, "Code.exe")}),
     "code|0|4|-|2024-03-09\ncode|602|604|-|2024-03-09"},
    {"switching_tracking_off_ends_the_session_too", 0, "2024-03-09", 10, 0, 0,
     join({ticks(0, 4, "Code.exe"), {{5, Op::Disable}}, ticks(6, 20, "Code.exe"), {{21, Op::Resume}},
           ticks(22, 24, "Code.exe")}),
     "code|0|4|-|2024-03-09\ncode|22|24|-|2024-03-09"},
    // After a sleep across midnight the gap rule ends the session at the last tick before the
    // sleep; the sleeping hours are not stored as use.
    {"sleep_across_midnight_is_not_use", 0, "2024-03-09", 23, 0, 0,
     join({ticks(0, 2, "Code.exe"), ticks(9 * 3600, 9 * 3600 + 2, "Code.exe")}),
     "code|0|2|-|2024-03-09\ncode|32400|32402|-|2024-03-10"},
    {"a_live_row_deleted_underneath_is_inserted_again", 0, "2024-03-09", 10, 0, 0,
     join({ticks(0, 4, "Code.exe"), {{5, Op::DeleteRows}}, ticks(6, 6, "Other.exe")}),
     "code|0|6|-|2024-03-09"},
    {"clearing_discards_the_open_session", 0, "2024-03-09", 10, 0, 0,
     join({ticks(0, 4, "Code.exe"), {{5, Op::Clear}}, ticks(6, 8, "Code.exe")}),
     "code|6|8|-|2024-03-09"},
};

// Each script becomes its own test named after Script::name, so the names must be unique and use
// only characters valid in a test name.
INSTANTIATE_TEST_SUITE_P(Tracker, SessionScripts, ::testing::ValuesIn(kScripts),
                         [](const auto& script) { return std::string(script.param.name); });

// The notch is the active window (a click into the panel) while the window in front before it
// stays, leaves the screen (closed, minimised, moved to another desktop: the desktop no longer
// shows it) or comes back. Ticks 2 s apart through the real sampler over a fake desktop.
TEST(NotchInFront, TheWindowBehindItCountsOnlyWhileItIsOnTheScreen) {
  // One tick: front is either xterm with a window id after the colon, or the notch, and on_screen
  // lists the window ids the desktop shows at that moment.
  struct Look {
    std::int64_t at;
    std::string front;  // "xterm:<window>", "notch"
    std::set<std::uint64_t> on_screen;
  };
  struct Case {
    const char* name;
    std::vector<Look> looks;
    std::string rows;  // app|start|end, relative to the first look
  };
  // Builds notch ticks every 2 s from from to to inclusive, all with the same windows on the
  // screen.
  const auto notch = [](std::int64_t from, std::int64_t to, std::set<std::uint64_t> on_screen) {
    std::vector<Look> out;
    for (std::int64_t at = from; at <= to; at += 2) out.push_back({at, "notch", on_screen});
    return out;
  };
  const auto then = [](std::vector<Look> a, const std::vector<Look>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // In the second and third cases, the xterm session ends at the tick where window 1 is first
  // missing from the screen (6 and 4). Window 1 showing again while the notch is still in front
  // starts nothing; only xterm in front again at 12 opens a new row.
  const Case cases[] = {
      {"it stays", then(then({{0, "xterm:1", {1}}, {2, "xterm:1", {1}}}, notch(4, 40, {1})), {{42, "xterm:1", {1}}}),
       "xterm|0|42"},
      // The same application later in front is a session of its own, never the closed one's continued.
      {"it leaves",
       then(then({{0, "xterm:1", {1}}, {2, "xterm:1", {1}}, {4, "notch", {1}}}, notch(6, 1040, {})),
            {{1042, "xterm:2", {2}}, {1044, "xterm:2", {2}}}),
       "xterm|0|6\nxterm|1042|1044"},
      {"it leaves and comes back behind the notch",
       then(then({{0, "xterm:1", {1}}, {2, "xterm:1", {1}}, {4, "notch", {}}}, notch(6, 10, {1})),
            {{12, "xterm:1", {1}}, {14, "xterm:1", {1}}}),
       "xterm|0|4\nxterm|12|14"},
  };
  // Each case uses a new store, desktop and ForegroundMemory, so what the sampler remembers about
  // the window behind the notch cannot carry over between cases.
  for (const Case& c : cases) {
    TempDir dir;
    FakeUsageTime time;
    TestStore t(dir.path(), time);
    testing::FakeDesktop desktop;
    testing::FakeProcesses processes;
    processes.paths[100] = "/usr/bin/xterm";
    ForegroundMemory memory;
    // Times are relative to whatever the fake clock starts at; the zone is left at its default.
    const std::int64_t base = time.now;
    for (const Look& look : c.looks) {
      time.now = base + look.at;
      desktop.on_screen = look.on_screen;
      // The notch window belongs to processes.self and has window id 9; xterm windows belong to
      // pid 100 and take the id parsed after the colon.
      if (look.front == "notch")
        desktop.front = ForegroundWindow{processes.self, "Quorvel", 9};
      else
        desktop.front = ForegroundWindow{100, "XTerm", std::stoull(look.front.substr(look.front.find(':') + 1))};
      usage_tracker_tick(t.slot, [&] { return observe_desktop(desktop, processes, memory); });
    }
    const std::string b = std::to_string(base);
    EXPECT_EQ(query_text(t.path, "SELECT app_id, started_at - " + b + ", ended_at - " + b +
                                     " FROM sessions ORDER BY started_at, id"),
              c.rows)
        << c.name;
  }
}

// A session open since noon two days earlier, split five seconds after today's midnight in UTC,
// yields one closed row ending at today's midnight, not at the midnight in between; the open
// session then restarts at that midnight.
TEST(SessionRules, SplitOfASessionStartedDaysAgoEndsAtTodaysMidnight) {
  TempDir dir;
  FakeUsageTime time;
  TestStore t(dir.path(), time);
  UsageStore& store = t.store();
  const std::int64_t started = local_time("2024-03-07", 12, 0, 0, 0);
  store.open_session = OpenSession{std::nullopt, "code", "Code", "Code.exe", "Development", started};
  const std::int64_t now = local_time("2024-03-09", 0, 0, 5, 0);
  const auto closed = usage_split_at_midnight(store, now);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].ended_at, local_time("2024-03-09", 0, 0, 0, 0));
  ASSERT_TRUE(store.open_session);
  EXPECT_EQ(store.open_session->started_at, local_time("2024-03-09", 0, 0, 0, 0));
}

// A last sample two seconds ago keeps the open session within the gap rule, so the focus command
// only records a new focus id.
TEST(SessionRules, FocusCommandsActOnlyThroughTheGapRule) {
  TempDir dir;
  FakeUsageTime time;
  TestStore t(dir.path(), time);
  UsageStore& store = t.store();
  store.open_session = OpenSession{std::nullopt, "code", "Code", "Code.exe", "Development", time.now - 100};
  store.last_sample_at = time.now - 2;
  EXPECT_EQ(usage_focus_begin(t.slot), 1);
  EXPECT_TRUE(store.open_session) << "the open session is closed by the next sample, not by the command";
  EXPECT_EQ(store.current_focus_id, 1);
  // Ids keep increasing on each begin even without an end, and the next one to hand out is stored
  // in prefs as next_focus, which is 3 after two begins.
  EXPECT_EQ(usage_focus_begin(t.slot), 2);
  EXPECT_EQ(store.current_focus_id, 2);
  EXPECT_EQ(query_text(t.path, "SELECT value FROM prefs WHERE key = 'next_focus'"), "3");
}

}  // namespace
}  // namespace quorvel

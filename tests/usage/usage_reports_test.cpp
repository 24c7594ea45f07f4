// Reports, details, export and focus totals, byte for byte, over a fixture database.
#include "usage/usage_reports.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "common/files.hpp"
#include "support/temp_dir.hpp"
#include "usage/usage_fakes.hpp"
#include "usage/usage_settings.hpp"
#include "usage/usage_tracker.hpp"

namespace quorvel {
namespace {

using testing::FakeUsageTime;
using testing::TempDir;
using testing::TestStore;

constexpr std::int64_t kNow = 1710014400;  // 2024-03-09 15:00 at UTC-5
constexpr std::int64_t kOffset = -5 * 3600;

// The fixture week with Firefox open since 14:50, its live row written at 14:59:56.
struct FixtureWeek {
  FixtureWeek() : store(dir.path(), time) {
    time.now = kNow;
    time.offset = kOffset;
    testing::exec_sql(store.path, *read_file(testing::fixture_path("usage/week.sql")));
    UsageStore& s = store.store();
    s.open_session = OpenSession{std::nullopt, "firefox", "Firefox", "firefox", "Browser", 1710013800};
    s.live_row_id = 13;
    s.live_row_started_at = 1710013800;
    s.live_row_written_at = 1710014396;
  }
  std::string report(std::string_view range) { return dump_compact(*usage_report(store.slot, range)); }
  std::string app(std::string_view id) { return dump_compact(usage_app(store.slot, id)); }

  TempDir dir;
  FakeUsageTime time;
  TestStore store;
};

std::string expected(const std::string& name) {
  std::string text = *read_file(testing::fixture_path("usage/" + name));
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A store on an empty file at 2024-03-09 15:00 local, UTC-5.
struct EmptyDay {
  EmptyDay() : store(dir.path(), time) {
    time.now = kNow;
    time.offset = kOffset;
  }
  void add(const std::string& app, const std::string& day, std::int64_t started, std::int64_t seconds) {
    testing::exec_sql(store.path, "INSERT OR IGNORE INTO apps VALUES ('" + app + "', '" + app + "', '" + app +
                                      "', '', 'Other', NULL, 0, 1, 1);"
                                      "INSERT INTO sessions (app_id, started_at, ended_at, duration_seconds, day) VALUES ('" +
                                      app + "', " + std::to_string(started) + ", " + std::to_string(started + seconds) + ", " +
                                      std::to_string(seconds) + ", '" + day + "')");
  }
  JsonIn report(std::string_view range) { return JsonIn::parse(dump_compact(*usage_report(store.slot, range))); }

  TempDir dir;
  FakeUsageTime time;
  TestStore store;
};

TEST(UsageReport, RangesByteForByte) {
  FixtureWeek f;
  // Today: the open session's unwritten 4 s go to Firefox's first row of the day; Spotify and
  // Firefox tie and keep the order of their first rows; the hidden row stays out.
  EXPECT_EQ(f.report("today"), expected("report-today.json"));
  EXPECT_EQ(f.report("week"), expected("report-week.json"));
  EXPECT_EQ(f.report("month"), expected("report-month.json"));
  // Any other range reads today's rows but has no yesterday and no hours.
  EXPECT_EQ(f.report("year"), expected("report-year.json"));
  EXPECT_EQ(f.report("Week"), expected("report-year.json"));
}

TEST(UsageReport, EmptyTodayIsAllZeros) {
  EmptyDay d;
  const JsonIn r = d.report("today");
  EXPECT_EQ(r["screenSeconds"], 0);
  EXPECT_EQ(dump_compact(Json(*usage_report(d.store.slot, "today"))["deltaPercent"]), "0.0");
  EXPECT_EQ(r["days"].size(), 1u);
  EXPECT_EQ(r["days"][0]["day"], "2024-03-09");
  EXPECT_EQ(r["hours"].size(), 24u);
  EXPECT_EQ(r["yesterdayHours"].size(), 24u);
  for (const auto& h : r["hours"]) EXPECT_EQ(h["seconds"], 0);
  EXPECT_EQ(r["apps"].size(), 0u);
}

TEST(UsageReport, DeltaPercentAgainstYesterday) {
  struct Case {
    std::int64_t yesterday, today;
    const char* range;
    const char* delta;
  } cases[] = {
      {3600, 5400, "today", "50.0"}, {3600, 0, "today", "-100.0"}, {0, 0, "today", "0.0"},
      {0, 1, "today", "100.0"},      {3600, 1, "week", "100.0"},   {7, 3, "today", "-57.14286"},
  };
  for (const auto& c : cases) {
    EmptyDay d;
    if (c.yesterday) d.add("a", "2024-03-08", kNow - 86400, c.yesterday);
    if (c.today) d.add("b", "2024-03-09", kNow - 3 * 3600, c.today);
    const Json r = *usage_report(d.store.slot, c.range);
    EXPECT_EQ(dump_compact(r["deltaPercent"]), c.delta) << c.yesterday << " -> " << c.today << " " << c.range;
  }
}

TEST(UsageReport, OpenSessionWithoutLiveRowIsANewRow) {
  EmptyDay d;
  d.store.store().open_session = OpenSession{std::nullopt, "code", "Code", "Code.exe", "Development", kNow - 30};
  const JsonIn r = d.report("today");
  EXPECT_EQ(r["sessionCount"], 1);
  EXPECT_EQ(r["apps"][0]["id"], "code");
  EXPECT_EQ(r["apps"][0]["seconds"], 30);
  EXPECT_EQ(r["hours"][14]["seconds"], 30);
  EXPECT_EQ(usage_today(d.store.slot), 30);
  // The notch's own session is never counted.
  d.store.store().open_session->app_id = "quorvel";
  EXPECT_EQ(d.report("today")["sessionCount"], 0);
}

TEST(UsageApp, DetailsByteForByte) {
  FixtureWeek f;
  EXPECT_EQ(f.app("code"), expected("app-code.json"));
  // The open session's unwritten seconds count in its live row: today, the week, its session and
  // its hour.
  EXPECT_EQ(f.app("firefox"), expected("app-firefox.json"));
  EXPECT_EQ(f.app("nothing"), "null");
  // Hidden applications are still shown in detail.
  EXPECT_NE(f.app("quorvel"), "null");
}

TEST(UsageApp, AnOpenSessionAloneIsItsOwnDetail) {
  EmptyDay d;
  d.store.store().open_session = OpenSession{std::nullopt, "code", "Code", "Code.exe", "Development", kNow - 90};
  const JsonIn detail = JsonIn::parse(dump_compact(usage_app(d.store.slot, "code")));
  EXPECT_EQ(detail["today"], 90);
  EXPECT_EQ(detail["week"], 90);
  EXPECT_EQ(detail["averagePerDay"], 90);
  EXPECT_EQ(detail["yesterday"], 0);
  EXPECT_EQ(detail["sessions"].dump(), "[{\"endedAt\":1710014400,\"seconds\":90,\"startedAt\":1710014310}]");
  EXPECT_EQ(detail["hours"][14]["seconds"], 90);
}

// The tracker keeps one application in front; the page asks between two of its ticks, when the
// live row lags the clock. The detail counts the open session as the reports do, so its "Today"
// never reads more than its "This week", and both match the reports' figures for the application.
TEST(UsageApp, DetailAndReportsAgreeWhileASessionIsOpen) {
  struct Row {
    std::int64_t after_tick;    // seconds since the tracker last wrote the live row
    std::int64_t earlier_week;  // seconds stored two days ago
    std::int64_t today, week, average;
  } rows[] = {
      {1, 0, 37, 37, 37},
      {0, 0, 36, 36, 36},
      {1, 100, 37, 137, 68},
  };
  for (const Row& row : rows) {
    EmptyDay d;
    if (row.earlier_week) d.add("code", "2024-03-07", kNow - 2 * 86400, row.earlier_week);
    const auto observe = [] {
      TrackerObservation seen;
      seen.sample = ForegroundSample{"code", "Code", "Development"};
      return seen;
    };
    const std::int64_t start = kNow - 600;
    for (d.time.now = start; d.time.now <= start + 36; d.time.now += 2) usage_tracker_tick(d.store.slot, observe);
    d.time.now = start + 36 + row.after_tick;

    const JsonIn detail = JsonIn::parse(dump_compact(usage_app(d.store.slot, "code")));
    const JsonIn today = d.report("today"), week = d.report("week");
    SCOPED_TRACE(::testing::Message() << row.after_tick << " s after a tick, " << row.earlier_week << " s before");
    EXPECT_EQ(detail["today"], row.today);
    EXPECT_EQ(detail["week"], row.week);
    EXPECT_EQ(detail["averagePerDay"], row.average);
    EXPECT_EQ(today["apps"][0]["seconds"], detail["today"]);
    EXPECT_EQ(week["apps"][0]["seconds"], detail["week"]);
    // The open session's own entry and hour hold the same seconds.
    EXPECT_EQ(detail["sessions"][0]["seconds"], row.today);
    EXPECT_EQ(detail["sessions"][0]["endedAt"], d.time.now);
    EXPECT_EQ(detail["hours"][14]["seconds"], row.today);
  }
}

TEST(UsageApp, AverageCountsOnlyDaysWithSessionsAndListsTwelve) {
  EmptyDay d;
  for (int i = 0; i < 14; ++i) d.add("code", "2024-03-09", kNow - 3600 + i * 60, 10);
  d.add("code", "2024-03-07", kNow - 2 * 86400, 100);
  d.add("code", "2024-03-04", kNow - 5 * 86400, 100);
  d.add("code", "2024-03-02", kNow - 7 * 86400, 1000);  // before the week
  const JsonIn detail = JsonIn::parse(dump_compact(usage_app(d.store.slot, "code")));
  EXPECT_EQ(detail["week"], 340);
  EXPECT_EQ(detail["averagePerDay"], 113);
  EXPECT_EQ(detail["sessions"].size(), 12u);
  EXPECT_EQ(detail["sessions"][0]["startedAt"], kNow - 3600 + 13 * 60);
}

TEST(UsageExport, CsvAndJsonByteForByte) {
  FixtureWeek f;
  // The name is always quoted; a category (or day) holding a comma, quote or line break is quoted too.
  EXPECT_EQ(usage_export(f.store.slot, "csv"),
            "date,app,category,duration_seconds\n"
            "2024-01-15,\"Visual Studio Code\",Development,3600\n"
            "2024-02-20,\"Spotify\",Entertainment,3600\n"
            "2024-03-05,\"Slack\",Work,1200\n"
            "2024-03-08,\"Visual Studio Code\",Development,3600\n"
            "2024-03-08,\"Firefox\",Browser,1800\n"
            "2024-03-09,\"Visual Studio Code\",Development,5400\n"
            "2024-03-09,\"Spotify\",Entertainment,2400\n"
            "2024-03-09,\"Firefox\",Browser,2396\n"
            "2024-03-09,\"Slack\",Work,900\n"
            "2024-03-09,\"Say \"\"hi\"\", app\",\"Odd, cat\",60\n");
  EXPECT_EQ(usage_export(f.store.slot, "CSV"), usage_export(f.store.slot, "csv"));
  EXPECT_EQ(usage_export(f.store.slot, "json"), expected("export.json"));
}

TEST(UsageExport, EmptyExports) {
  EmptyDay d;
  EXPECT_EQ(usage_export(d.store.slot, "csv"), "date,app,category,duration_seconds\n");
  EXPECT_EQ(usage_export(d.store.slot, "json"), "[]");
}

TEST(UsageExport, CsvFieldsWithLineBreaksStayOneRecord) {
  EXPECT_EQ(export_csv({{"2024-03-09", "a\nb", "x\r\ny", 5}, {"2024-03-09", "plain", "\"q\"", 1}}),
            "date,app,category,duration_seconds\n"
            "2024-03-09,\"a\nb\",\"x\r\ny\",5\n"
            "2024-03-09,\"plain\",\"\"\"q\"\"\",1\n");
}

TEST(UsageFocus, TotalsOfOneFocusSession) {
  FixtureWeek f;
  EXPECT_EQ(dump_compact(to_json(usage_focus_end(f.store.slot, 2))),
            "[{\"appName\":\"Visual Studio Code\",\"seconds\":1800},{\"appName\":\"Slack\",\"seconds\":900}]");
  EXPECT_EQ(dump_compact(to_json(usage_focus_end(f.store.slot, 77))), "[]");
}

TEST(UsageCategory, OverrideAppliesToPastDays) {
  FixtureWeek f;
  EXPECT_TRUE(usage_set_category(f.store.slot, "code", "Deep work"));
  EXPECT_TRUE(usage_set_category(f.store.slot, "missing", "Nothing"));
  EXPECT_NE(usage_export(f.store.slot, "csv")->find("\n2024-01-15,\"Visual Studio Code\",Deep work,3600\n"), std::string::npos);
  EXPECT_EQ(testing::query_text(f.store.path, "SELECT category, category_override, updated_at FROM apps WHERE id = 'code'"),
            "Deep work|Deep work|" + std::to_string(kNow));
  EXPECT_EQ(testing::query_text(f.store.path, "SELECT count(*) FROM apps"), "6");
}

TEST(UsageConfigure, StoresAndAppliesTheSettings) {
  struct Case {
    std::int64_t idle_minutes, retention;
    std::string idle_secs_stored;
    std::optional<std::int64_t> threshold;
    std::string sessions_left;
  } cases[] = {
      {15, 30, "900", 900, "12"},         // January goes
      {0, 1, "0", std::nullopt, "10"},    // only what ended more than a day ago goes
      {-4, 0, "0", std::nullopt, "13"},   // 0 keeps everything
      {INT64_MAX / 30, 90, "9223372036854775807", INT64_MAX, "13"},  // x 60 saturates
      {1, INT64_MAX, "60", 60, "13"},     // x 86400 saturates: nothing is too old
  };
  for (const auto& c : cases) {
    FixtureWeek f;
    EXPECT_TRUE(configure_usage_tracking(f.store.slot, false, true, c.idle_minutes, c.retention));
    EXPECT_EQ(testing::query_text(f.store.path, "SELECT group_concat(kv, ' ') FROM (SELECT key || '=' || value AS kv FROM prefs ORDER BY key)"),
              "enabled=0 idle_secs=" + c.idle_secs_stored + " paused=1 retention_days=" + std::to_string(c.retention));
    UsageStore& s = f.store.store();
    EXPECT_EQ(s.idle_threshold_secs, c.threshold);
    EXPECT_FALSE(s.enabled);
    EXPECT_TRUE(s.paused);
    EXPECT_EQ(testing::query_text(f.store.path, "SELECT count(*) FROM sessions"), c.sessions_left) << c.retention;
    // And a restart reads back what was stored.
    auto reopened = UsageStore::open(f.store.path, f.time);
    ASSERT_TRUE(reopened);
    EXPECT_EQ((*reopened)->idle_threshold_secs, c.threshold);
  }
}

TEST(UsageClear, DeletesSessionsKeepsAppsAndSettings) {
  FixtureWeek f;
  EXPECT_TRUE(usage_set_category(f.store.slot, "code", "Deep work"));
  EXPECT_TRUE(usage_clear(f.store.slot));
  EXPECT_EQ(testing::query_text(f.store.path, "SELECT (SELECT count(*) FROM sessions), (SELECT count(*) FROM apps)"), "0|6");
  const JsonIn r = JsonIn::parse(dump_compact(*usage_report(f.store.slot, "today")));
  EXPECT_EQ(r["screenSeconds"], 0);
  EXPECT_EQ(usage_today(f.store.slot), 0);
  EXPECT_FALSE(f.store.store().open_session);
  EXPECT_FALSE(f.store.store().live_row_id);
}

// Overwrites one page of the database file with garbage: the root page of `table`, which every
// query of that table reads. The header (page 1) and the other tables stay intact.
void damage_table_page(const std::filesystem::path& db, const std::string& table) {
  const long page = std::stol(testing::query_text(db, "SELECT rootpage FROM sqlite_master WHERE name = '" + table + "'"));
  const long size = std::stol(testing::query_text(db, "PRAGMA page_size"));
  ASSERT_GT(page, 1) << "the header page";
  std::fstream file(db, std::ios::in | std::ios::out | std::ios::binary);
  file.seekp((page - 1) * size);
  const std::string garbage(static_cast<std::size_t>(size), '\xA5');
  file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  // The header's change counter moves, as with any write by another process, so that a
  // connection open on the file reads it again instead of its cached pages.
  file.seekg(24);
  unsigned char counter[4];
  file.read(reinterpret_cast<char*>(counter), 4);
  counter[3] = static_cast<unsigned char>(counter[3] + 1);
  file.seekp(24);
  file.write(reinterpret_cast<const char*>(counter), 4);
  ASSERT_TRUE(file.good());
}

// A file whose page is damaged while the program runs is not a file without usage: the report
// and the export say that screen time cannot be read, and why; today's total and the detail answer
// their unavailable values, as for a store that cannot be read. (A file damaged before the start
// is not opened at all.)
TEST(UsageCommands, ADamagedSessionsPageIsRefusedNotReadAsNoUsage) {
  FixtureWeek f;  // its file holds the week's sessions
  TempDir damaged_dir;
  std::filesystem::copy_file(f.store.path, damaged_dir.path() / "usage.db");
  FakeUsageTime time;
  time.now = kNow;
  time.offset = kOffset;
  TestStore damaged(damaged_dir.path(), time);
  damage_table_page(damaged_dir.path() / "usage.db", "sessions");

  const std::string refusal = "Screen time could not be read (database disk image is malformed).";
  for (const char* range : {"today", "week", "month"}) {
    const Result<Json> report = usage_report(damaged.slot, range);
    ASSERT_FALSE(report) << range << ": " << dump_compact(*report).substr(0, 80);
    EXPECT_EQ(report.error(), refusal) << range;
  }
  for (const char* kind : {"csv", "json"}) {
    const Result<std::string> text = usage_export(damaged.slot, kind);
    ASSERT_FALSE(text) << kind << ": " << *text;
    EXPECT_EQ(text.error(), refusal) << kind;
  }
  EXPECT_EQ(usage_today(damaged.slot), 0);
  EXPECT_EQ(dump_compact(usage_app(damaged.slot, "code")), "null");
  // The undamaged copy still reads.
  EXPECT_TRUE(usage_report(f.store.slot, "week"));
  EXPECT_TRUE(usage_export(f.store.slot, "csv"));
}

TEST(UsageCommands, WithoutAStoreAnswerTheirUnavailableValues) {
  UsageStoreSlot slot;
  EXPECT_EQ(dump_compact(*usage_report(slot, "week")),
            "{\"prefs\":{\"enabled\":true,\"paused\":false,\"idleMinutes\":15,\"retentionDays\":90},\"screenSeconds\":0,"
            "\"yesterdaySeconds\":0,\"deltaPercent\":0.0,\"appCount\":0,\"sessionCount\":0,\"longestSeconds\":0,\"apps\":[],"
            "\"categories\":[],\"days\":[],\"hours\":[],\"yesterdayHours\":[]}");
  EXPECT_EQ(dump_compact(usage_app(slot, "code")), "null");
  EXPECT_EQ(usage_today(slot), 0);
  EXPECT_EQ(usage_focus_begin(slot), 0);
  EXPECT_TRUE(usage_focus_end(slot, 1).empty());
  EXPECT_EQ(usage_export(slot, "json"), "");
  // A change without a store is not stored, and says so.
  EXPECT_EQ(configure_usage_tracking(slot, true, false, 1, 1).error().kind, UsageStoreError::Kind::Unavailable);
  EXPECT_EQ(usage_clear(slot).error().kind, UsageStoreError::Kind::Unavailable);
}

}  // namespace
}  // namespace quorvel

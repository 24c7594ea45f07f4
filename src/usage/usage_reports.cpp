/*
 * Builds the screen-time figures from the sessions and apps tables: a range report, one app's week
 * detail and today's total. Each figure adds the open session's unwritten seconds to what is
 * stored. query_usage_sessions reads rows for an inclusive day-key range, each with its local
 * start hour. build_usage_report totals those rows by app, category, day and hour, and to_json
 * turns the results into the page's camelCase objects. The slot-level functions at the end run a
 * builder inside UsageStoreSlot::with_store. They turn store failures into an empty report, a
 * refusal, null or zero.
 */
#include "usage/usage_reports.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <unordered_map>

#include "usage/usage_sql.hpp"

namespace quorvel {
namespace {

// Hidden apps are left out and a category override wins over the detected category. Both day
// bounds are inclusive. Column order matches the indexes read in query_usage_sessions: 0 app id
// through 6 start time.
constexpr const char* kRangeSessions =
    "SELECT s.app_id, a.name, a.process_name,\n"
    "COALESCE(a.category_override, a.category),\n"
    "s.duration_seconds, s.day, s.started_at\n"
    "FROM sessions s JOIN apps a ON a.id = s.app_id\n"
    "WHERE a.hidden = 0 AND s.day >= ?1 AND s.day <= ?2";
// Unlike the range query, this one does not skip hidden apps and has no upper day bound. Newest
// session comes first, which build_app_usage_detail relies on for its name, category and session
// list.
constexpr const char* kAppSessions =
    "SELECT a.name, COALESCE(a.category_override, a.category), s.started_at, s.ended_at, s.duration_seconds, s.day\n"
    "FROM sessions s JOIN apps a ON a.id = s.app_id\n"
    "WHERE s.app_id = ?1 AND s.day >= ?2 ORDER BY s.started_at DESC";
// COALESCE makes a day without sessions read 0 instead of NULL.
constexpr const char* kTodayTotal =
    "SELECT COALESCE(SUM(s.duration_seconds), 0) FROM sessions s\n"
    "JOIN apps a ON a.id = s.app_id\n"
    "WHERE a.hidden = 0 AND s.day = ?1";

// Seconds in a day; 518400 below is 6 of them and 2505600 is 29, matching the first_offset values
// -6 and -29.
constexpr std::int64_t kDay = 86400;

struct Today {
  std::int64_t offset;
  std::string today;
  std::string yesterday;
};

// Today's key comes from now shifted by the local offset. Yesterday is that key's day start minus
// one day, so both keys follow local midnight.
Today today_keys(const UsageStore& store) {
  const std::int64_t offset = store.time().local_offset_secs();
  Today t{offset, format_day_key(sat_add(store.time().now_secs(), offset)), {}};
  t.yesterday = format_day_key(parse_day_key(t.today) - kDay);
  return t;
}

// 100 x part / max(whole, 1), in 32-bit floats as the interface expects.
float percent_of(std::int64_t part, std::int64_t whole) {
  // Example: part 30, whole 120 gives 25.0. A whole of 0 is divided as 1, so an empty total never
  // divides by zero.
  return static_cast<float>(part) / static_cast<float>(std::max<std::int64_t>(whole, 1)) * 100.0f;
}

// Rounds toward negative infinity: -1 / 86400 truncates to 0 and is corrected to -1, so a day
// before the epoch gets its own weekday.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// One row of kAppSessions, with its NULL columns already excluded.
struct AppSessionRow {
  std::string name, category;
  std::int64_t started_at, ended_at, seconds;
  std::string day;
};

Json hours_json(const std::vector<UsageHourEntry>& hours) {
  Json out = Json::array();
  for (const auto& h : hours) out.push_back(Json{{"hour", h.hour}, {"seconds", h.seconds}});
  return out;
}

}  // namespace

// A row with any NULL column is skipped, not treated as an error. Its hour is the local hour of
// its start, so a session is credited wholly to the hour it began.
Result<std::vector<UsageRow>> query_usage_sessions(UsageStore& store, std::string_view from, std::string_view to) {
  std::vector<UsageRow> rows;
  Stmt q(store, kRangeSessions);
  if (!q.ok()) return fail(store.last_error());
  q.bind(1, from).bind(2, to);
  const std::int64_t offset = store.time().local_offset_secs();
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    auto app_id = q.text(0), name = q.text(1), process = q.text(2), category = q.text(3), day = q.text(5);
    auto seconds = q.integer(4), started = q.integer(6);
    if (!app_id || !name || !process || !category || !seconds || !day || !started) continue;
    rows.push_back(UsageRow{std::move(*app_id), std::move(*name), std::move(*process), std::move(*category), *seconds,
                            std::move(*day), local_hour(*started, offset)});
  }
  // A read that stops on an error (a damaged page, a lock) is no report of "no usage".
  if (rc != SQLITE_DONE) return fail(store.last_error());
  return rows;
}

// Always returns 24 entries for hours 0 to 23. Rows of another day, or with an hour outside that
// range, are ignored.
std::vector<UsageHourEntry> usage_hour_buckets(const std::vector<UsageRow>& rows, std::string_view day) {
  std::vector<UsageHourEntry> hours(24);
  for (int h = 0; h < 24; ++h) hours[static_cast<size_t>(h)].hour = h;
  for (const auto& row : rows)
    if (row.day == day && row.hour >= 0 && row.hour < 24)
      hours[static_cast<size_t>(row.hour)].seconds = sat_add(hours[static_cast<size_t>(row.hour)].seconds, row.seconds);
  return hours;
}

// Day 0 of the epoch was a Thursday, hence the table's start. A negative remainder is moved into
// range: -1 gives 6, "Wed".
std::string_view weekday_label(std::int64_t days_since_epoch) {
  static constexpr std::array<std::string_view, 7> labels{"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  std::int64_t i = days_since_epoch % 7;
  if (i < 0) i += 7;
  return labels[static_cast<size_t>(i)];
}

// "week" reads seven days and "month" thirty, both ending today; any other range reads today
// alone.
Result<UsageReport> build_usage_report(UsageStore& store, std::string_view range) {
  const Today t = today_keys(store);
  const std::int64_t today_start = parse_day_key(t.today);
  std::string from = t.today;
  std::int64_t first_offset = 0;
  if (range == "week") {
    from = format_day_key(today_start - 518400);
    first_offset = -6;
  } else if (range == "month") {
    from = format_day_key(today_start - 2505600);
    first_offset = -29;
  }
  Result<std::vector<UsageRow>> read = query_usage_sessions(store, from, t.today);
  if (!read) return fail(read.error());
  std::vector<UsageRow> rows = std::move(*read);

  // The open session counts live: the part its live row does not hold yet.
  const std::int64_t now = store.time().now_secs();
  // The tool's own app is never counted, and a session starting at or after now adds nothing. The
  // live row holds only the open session's seconds up to its last write, and only when it has the
  // same start. Example: start 1000, write at 1300, now 1600 gives 600 live, 300 written, 300
  // added. Those are added to the first row of the same app and start day, or to a new row.
  if (const auto& open = store.open_session; open && open->app_id != kSelfAppId && open->started_at < now) {
    const std::int64_t live = sat_sub(now, open->started_at);
    std::int64_t written = 0;
    if (store.live_row_started_at == open->started_at) {
      written = sat_sub(store.live_row_written_at, open->started_at);
      if (written < 0) written = 0;
    }
    if (written < live) {
      const std::int64_t offset = store.time().local_offset_secs();
      const std::string key = format_day_key(sat_add(open->started_at, offset));
      auto row = std::find_if(rows.begin(), rows.end(), [&](const UsageRow& r) { return r.app_id == open->app_id && r.day == key; });
      if (row != rows.end())
        row->seconds = sat_add(row->seconds, live - written);
      else
        rows.push_back(UsageRow{open->app_id, open->name, open->process_name, open->category, live, key,
                                local_hour(open->started_at, offset)});
    }
  }

  const bool is_today = range == "today";
  std::vector<UsageRow> yesterday_rows;
  if (is_today) {
    // Yesterday is read only for the today range, where the comparison figures and yesterday's
    // hours are shown.
    Result<std::vector<UsageRow>> yesterday_read = query_usage_sessions(store, t.yesterday, t.yesterday);
    if (!yesterday_read) return fail(yesterday_read.error());
    yesterday_rows = std::move(*yesterday_read);
  }

  UsageReport report;
  for (const auto& r : rows) report.screen_seconds = sat_add(report.screen_seconds, r.seconds);
  for (const auto& r : yesterday_rows) report.yesterday_seconds = sat_add(report.yesterday_seconds, r.seconds);
  const std::int64_t total = report.screen_seconds, ytotal = report.yesterday_seconds;
  // Example: 90 s today against 60 s yesterday gives 50%. With no usage yesterday the figure is
  // 100% if there is any today and 0% otherwise.
  if (ytotal != 0)
    report.delta_percent = static_cast<float>(sat_sub(total, ytotal)) / static_cast<float>(ytotal) * 100.0f;
  else
    report.delta_percent = total >= 1 ? 100.0f : 0.0f;

  // Keys are views into the rows' strings, which stay unchanged while the map is used. Apps start
  // in order of first row, and the stable sort keeps that order among equal totals.
  std::unordered_map<std::string_view, size_t> app_index;  // id -> entry, in order of first row
  for (const auto& r : rows) {
    auto [it, inserted] = app_index.try_emplace(r.app_id, report.apps.size());
    if (inserted) report.apps.push_back(UsageAppEntry{r.app_id, r.name, r.process_name, r.category, 0, 0.0f});
    report.apps[it->second].seconds = sat_add(report.apps[it->second].seconds, r.seconds);
  }
  std::stable_sort(report.apps.begin(), report.apps.end(), [](const auto& a, const auto& b) { return a.seconds > b.seconds; });
  for (auto& e : report.apps) e.percent = percent_of(e.seconds, total);

  // Categories are summed from the app entries, so each app counts under the category of its first
  // row. The list keeps first-seen order before the stable sort.
  for (const auto& e : report.apps) {
    auto cat = std::find_if(report.categories.begin(), report.categories.end(),
                            [&](const UsageCategoryEntry& c) { return c.category == e.category; });
    if (cat == report.categories.end()) {
      report.categories.push_back(UsageCategoryEntry{e.category, 0, 0.0f});
      cat = report.categories.end() - 1;
    }
    cat->seconds = sat_add(cat->seconds, e.seconds);
  }
  std::stable_sort(report.categories.begin(), report.categories.end(), [](const auto& a, const auto& b) { return a.seconds > b.seconds; });
  for (auto& c : report.categories) c.percent = percent_of(c.seconds, total);

  // Longest is the largest single row, and session count is the number of rows, including one
  // added for the open session.
  for (const auto& r : rows) report.longest_seconds = std::max(report.longest_seconds, r.seconds);
  report.session_count = static_cast<std::int64_t>(rows.size());
  report.app_count = static_cast<std::int64_t>(report.apps.size());

  std::unordered_map<std::string_view, std::int64_t> seconds_by_day;
  for (const auto& r : rows) seconds_by_day[r.day] = sat_add(seconds_by_day[r.day], r.seconds);
  // One entry per day from first_offset to today, oldest first, with 0 seconds for days that have
  // no rows.
  for (std::int64_t k = first_offset; k <= 0; ++k) {
    UsageDayEntry day;
    day.day = format_day_key(today_start + k * kDay);
    if (auto it = seconds_by_day.find(day.day); it != seconds_by_day.end()) day.seconds = it->second;
    day.label = std::string(weekday_label(floor_div(parse_day_key(day.day), kDay)));
    report.days.push_back(std::move(day));
  }
  if (is_today) {
    report.hours = usage_hour_buckets(rows, t.today);
    report.yesterday_hours = usage_hour_buckets(yesterday_rows, t.yesterday);
  }
  // Minutes by integer division: 300 s gives 5 and 90 s gives 1. An unset threshold reads as 0.
  report.prefs = UsagePrefs{store.enabled, store.paused, store.idle_threshold_secs ? *store.idle_threshold_secs / 60 : 0,
                            store.retention_days};
  return report;
}

std::optional<AppUsageDetail> build_app_usage_detail(UsageStore& store, std::string_view app_id) {
  const Today t = today_keys(store);
  // The week is today and the six days before it; kAppSessions has no upper bound.
  const std::string week_start = format_day_key(parse_day_key(t.today) - 518400);
  Stmt q(store, kAppSessions);
  if (!q.ok()) return std::nullopt;
  q.bind(1, app_id).bind(2, week_start);
  std::vector<AppSessionRow> rows;
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) {
    auto name = q.text(0), category = q.text(1), day = q.text(5);
    auto started = q.integer(2), ended = q.integer(3), seconds = q.integer(4);
    if (!name || !category || !day || !started || !ended || !seconds) continue;
    rows.push_back(AppSessionRow{std::move(*name), std::move(*category), *started, *ended, *seconds, std::move(*day)});
  }
  if (rc != SQLITE_DONE) return std::nullopt;  // the statement could not run, or stopped on an error

  // The open session counts live in every figure, as the range report counts it: the part its
  // live row does not hold yet goes to that row (or to a row of its own before it has one), on
  // the day it started, so today never reads more than the week.
  const std::int64_t now = store.time().now_secs();
  const std::int64_t offset = store.time().local_offset_secs();
  // The store reports the open session's unwritten part. It goes to the row with the same start,
  // and that row's end is stretched to now. Otherwise a new row is inserted in newest-first order,
  // when the session started within the week and either has unwritten seconds or the app has no
  // rows yet.
  if (const auto& open = store.open_session; open && open->app_id == app_id) {
    const std::int64_t unwritten = store.open_session_unwritten_secs(now);
    const std::string day = format_day_key(sat_add(open->started_at, offset));
    auto live = std::find_if(rows.begin(), rows.end(), [&](const AppSessionRow& r) { return r.started_at == open->started_at; });
    if (live != rows.end()) {
      live->seconds = sat_add(live->seconds, std::max<std::int64_t>(unwritten, 0));
      live->ended_at = std::max(live->ended_at, now);
    } else if (day >= week_start && (unwritten > 0 || rows.empty())) {
      // Newest first, as the statement orders them.
      auto at = std::find_if(rows.begin(), rows.end(), [&](const AppSessionRow& r) { return r.started_at < open->started_at; });
      rows.insert(at, AppSessionRow{open->name, open->category, open->started_at, now,
                                    std::max<std::int64_t>(unwritten, 0), day});
    }
  }
  // No rows in the week, even with an open session added, means no detail for this app.
  if (rows.empty()) return std::nullopt;

  AppUsageDetail d;
  d.id = std::string(app_id);
  // Name and category come from the newest row.
  d.name = rows.front().name;
  d.category = rows.front().category;
  std::set<std::string> days;
  for (const auto& r : rows) {
    if (r.day == t.today) d.today = sat_add(d.today, r.seconds);
    if (r.day == t.yesterday) d.yesterday = sat_add(d.yesterday, r.seconds);
    d.week = sat_add(d.week, r.seconds);
    days.insert(r.day);
  }
  // Averages over days with usage, not over seven: 9000 s across 3 days gives 3000 s. Integer
  // division drops the remainder.
  d.average_per_day = d.week / static_cast<std::int64_t>(std::max<size_t>(days.size(), 1));
  // Only the 12 newest sessions are listed; the totals above use every row.
  for (size_t i = 0; i < std::min<size_t>(12, rows.size()); ++i)
    d.sessions.push_back(AppSessionEntry{rows[i].started_at, rows[i].ended_at, rows[i].seconds});
  d.hours.resize(24);
  for (int h = 0; h < 24; ++h) d.hours[static_cast<size_t>(h)].hour = h;
  for (const auto& r : rows)
    if (r.day == t.today) {
      // Like the range report, each of today's sessions goes wholly to the hour it started.
      auto& bucket = d.hours[static_cast<size_t>(local_hour(r.started_at, offset))];
      bucket.seconds = sat_add(bucket.seconds, r.seconds);
    }
  return d;
}

// A statement that yields no row leaves the stored part at 0; the open session's unwritten seconds
// are still added.
std::int64_t usage_today_seconds(UsageStore& store) {
  const Today t = today_keys(store);
  std::int64_t total = 0;
  Stmt q(store, kTodayTotal);
  q.bind(1, t.today);
  if (q.step() == SQLITE_ROW) total = q.integer(0).value_or(0);
  return sat_add(total, store.open_session_unwritten_secs(store.time().now_secs()));
}

// Percents go through json_f32, keeping the 32-bit values the interface expects.
Json to_json(const UsageReport& r) {
  Json apps = Json::array();
  for (const auto& e : r.apps)
    apps.push_back(Json{{"id", e.id}, {"name", e.name}, {"processName", e.process_name}, {"category", e.category},
                        {"seconds", e.seconds}, {"percent", json_f32(e.percent)}});
  Json categories = Json::array();
  for (const auto& c : r.categories)
    categories.push_back(Json{{"category", c.category}, {"seconds", c.seconds}, {"percent", json_f32(c.percent)}});
  Json days = Json::array();
  for (const auto& d : r.days) days.push_back(Json{{"day", d.day}, {"label", d.label}, {"seconds", d.seconds}});
  Json out;
  out["prefs"] = Json{{"enabled", r.prefs.enabled}, {"paused", r.prefs.paused}, {"idleMinutes", r.prefs.idle_minutes},
                      {"retentionDays", r.prefs.retention_days}};
  out["screenSeconds"] = r.screen_seconds;
  out["yesterdaySeconds"] = r.yesterday_seconds;
  out["deltaPercent"] = json_f32(r.delta_percent);
  out["appCount"] = r.app_count;
  out["sessionCount"] = r.session_count;
  out["longestSeconds"] = r.longest_seconds;
  out["apps"] = std::move(apps);
  out["categories"] = std::move(categories);
  out["days"] = std::move(days);
  out["hours"] = hours_json(r.hours);
  out["yesterdayHours"] = hours_json(r.yesterday_hours);
  return out;
}

Json to_json(const AppUsageDetail& d) {
  Json sessions = Json::array();
  for (const auto& s : d.sessions) sessions.push_back(Json{{"startedAt", s.started_at}, {"endedAt", s.ended_at}, {"seconds", s.seconds}});
  Json out;
  out["id"] = d.id;
  out["name"] = d.name;
  out["category"] = d.category;
  out["today"] = d.today;
  out["yesterday"] = d.yesterday;
  out["week"] = d.week;
  out["averagePerDay"] = d.average_per_day;
  out["sessions"] = std::move(sessions);
  out["hours"] = hours_json(d.hours);
  return out;
}

// with_store wraps the builder's own Result, so the outer check is for the store and the inner one
// for the read.
Result<Json> usage_report(UsageStoreSlot& slot, std::string_view range) {
  auto report = slot.with_store([&](UsageStore& store) { return build_usage_report(store, range); });
  // Without a usable store: zeros, empty lists and the default settings.
  if (!report && report.error().kind == UsageStoreError::Kind::Unavailable) return to_json(UsageReport{});
  // Settings not read yet: any report would show the defaults (tracking on) as the user's. Or
  // the read's transaction failed.
  if (!report) return fail(usage_refusal("Screen time could not be read", report.error()));
  // Sessions that cannot be read (a damaged file, a lock held past the wait) are not zero seconds.
  if (!*report)
    return fail(usage_refusal("Screen time could not be read", {UsageStoreError::Kind::NotStored, report->error()}));
  return to_json(**report);
}

Json usage_app(UsageStoreSlot& slot, std::string_view app_id) {
  auto detail = slot.with_store([&](UsageStore& store) { return build_app_usage_detail(store, app_id); });
  // A store that cannot be used and an app with no rows both give null.
  if (!detail || !*detail) return Json(nullptr);
  return to_json(**detail);
}

std::int64_t usage_today(UsageStoreSlot& slot) {
  // Any store failure reads as 0 seconds.
  return slot.with_store([](UsageStore& store) { return usage_today_seconds(store); }).value_or(0);
}

}  // namespace quorvel

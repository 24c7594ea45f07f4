#pragma once
// The screen-time read side: the range report, one application's detail and today's total.
// Each locks the store for its queries and computations and hands back a record to be written
// after the lock is released.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "usage/usage_store.hpp"

namespace quorvel {

struct UsagePrefs {
  bool enabled = true;
  bool paused = false;
  std::int64_t idle_minutes = 15;
  std::int64_t retention_days = 90;
};

struct UsageRow {
  std::string app_id, name, process_name, category;
  std::int64_t seconds = 0;
  std::string day;
  int hour = 0;
};

struct UsageAppEntry {
  std::string id, name, process_name, category;
  std::int64_t seconds = 0;
  float percent = 0.0f;
};

struct UsageCategoryEntry {
  std::string category;
  std::int64_t seconds = 0;
  float percent = 0.0f;
};

struct UsageDayEntry {
  std::string day, label;
  std::int64_t seconds = 0;
};

struct UsageHourEntry {
  int hour = 0;
  std::int64_t seconds = 0;
};

struct UsageReport {
  UsagePrefs prefs;
  std::int64_t screen_seconds = 0;
  std::int64_t yesterday_seconds = 0;
  float delta_percent = 0.0f;
  std::int64_t app_count = 0;
  std::int64_t session_count = 0;
  std::int64_t longest_seconds = 0;
  std::vector<UsageAppEntry> apps;
  std::vector<UsageCategoryEntry> categories;
  std::vector<UsageDayEntry> days;
  std::vector<UsageHourEntry> hours;
  std::vector<UsageHourEntry> yesterday_hours;
};

struct AppSessionEntry {
  std::int64_t started_at = 0, ended_at = 0, seconds = 0;
};

struct AppUsageDetail {
  std::string id, name, category;
  std::int64_t today = 0, yesterday = 0, week = 0, average_per_day = 0;
  std::vector<AppSessionEntry> sessions;
  std::vector<UsageHourEntry> hours;
};

// The sessions of the days from..to (day keys, inclusive) of applications that are not hidden,
// in the order the database returns them; SQLite's words when they cannot all be read.
Result<std::vector<UsageRow>> query_usage_sessions(UsageStore& store, std::string_view from, std::string_view to);
std::vector<UsageHourEntry> usage_hour_buckets(const std::vector<UsageRow>& rows, std::string_view day);
// "Thu" for 1970-01-01 and every seventh day around it.
std::string_view weekday_label(std::int64_t days_since_epoch);

// "week" covers today and the six days before, "month" today and the 29 before, anything else today.
Result<UsageReport> build_usage_report(UsageStore& store, std::string_view range);
std::optional<AppUsageDetail> build_app_usage_detail(UsageStore& store, std::string_view app_id);
std::int64_t usage_today_seconds(UsageStore& store);

Json to_json(const UsageReport& report);
Json to_json(const AppUsageDetail& detail);

// Command bodies over the process-wide store; each answers its unavailable value without a store.
// The report fails instead while the settings have not been read, and when the sessions cannot be
// read ("Screen time could not be read (database disk image is malformed)."); the detail and
// today's total answer their unavailable values then.
Result<Json> usage_report(UsageStoreSlot& slot, std::string_view range);
Json usage_app(UsageStoreSlot& slot, std::string_view app_id);  // null when nothing is known
std::int64_t usage_today(UsageStoreSlot& slot);

}  // namespace quorvel

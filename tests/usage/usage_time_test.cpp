/*
 * Tests for the time and parsing helpers: day keys from Unix seconds and back, local hour under an
 * offset, app id normalisation, exact lock-screen ids, strict integer parsing, saturating
 * arithmetic, and a time source that follows TZ.
 */
#include "usage/usage_time.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(DayKey, FormatsKnownDates) {
  EXPECT_EQ(format_day_key(0), "1970-01-01");
  // Negative seconds, down to the minimum, clamp to the epoch day.
  EXPECT_EQ(format_day_key(-5), "1970-01-01");
  EXPECT_EQ(format_day_key(kMin), "1970-01-01");
  EXPECT_EQ(format_day_key(951782400), "2000-02-29");   // leap day of a century leap year
  EXPECT_EQ(format_day_key(1709251199), "2024-02-29");  // last second of a leap day
  EXPECT_EQ(format_day_key(1709251200), "2024-03-01");
}

TEST(DayKey, ParseInvertsFormatOnEveryMidnight) {
  // Stepping 13 days over about 200 years reaches every month and many leap years, and each
  // midnight round-trips exactly.
  for (std::int64_t day = 0; day < 200 * 366; day += 13) EXPECT_EQ(parse_day_key(format_day_key(day * 86400)), day * 86400);
}

// Each part falls back on its own: the year to 1970, the month and day to 1. "2024-x-05" keeps day
// 5 in January, and an overflowing year gives 1970-01-02, 86400 seconds.
TEST(DayKey, UnreadablePartsFallBackPerPart) {
  struct Case {
    const char* key;
    std::int64_t expected;
  } cases[] = {
      {"", 0},
      {"garbage", 0},
      {"2024", parse_day_key("2024-01-01")},
      {"2024-03", parse_day_key("2024-03-01")},
      {"2024-x-05", parse_day_key("2024-01-05")},
      {"+2024-03-09", parse_day_key("2024-03-09")},
      {"2024- 3-09", parse_day_key("2024-01-09")},  // a blank makes the month unreadable
      {"99999999999999999999-01-02", 86400},       // overflowing year reads as 1970
  };
  for (const auto& c : cases) EXPECT_EQ(parse_day_key(c.key), c.expected) << c.key;
}

TEST(LocalHour, UsesTheOffsetAndWrapsBelowZero) {
  EXPECT_EQ(local_hour(0, 0), 0);
  EXPECT_EQ(local_hour(3600 * 5 + 59, 0), 5);
  EXPECT_EQ(local_hour(0, 2 * 3600), 2);
  EXPECT_EQ(local_hour(1700000000, -5 * 3600), 17);  // 22:13 UTC is 17:13 at UTC-5
  EXPECT_EQ(local_hour(0, -3600), 23);               // before 1970 locally: still 0..23
  // Adding the offset saturates at the maximum, so the result equals the one without an offset.
  EXPECT_EQ(local_hour(kMax, 3600), local_hour(kMax, 0));  // saturates instead of wrapping
}

// Surrounding whitespace is trimmed and the exact suffixes ".exe" and ".EXE" are stripped
// repeatedly, while ".Exe" is kept. Only ASCII letters are lowered, so "Ä" stays.
TEST(AppId, Normalises) {
  struct Case {
    const char* name;
    const char* id;
  } cases[] = {
      {"Code.exe", "code"},   {"  Code.EXE \t", "code"}, {"a.exe.exe", "a"},
      {"App.Exe", "app.exe"}, {"a.EXE.exe", "a"},         {"ÄBC.exe", "Äbc"},
      {".exe", ""},           {"firefox-esr", "firefox-esr"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_app_id(c.name), c.id) << c.name;
}

TEST(AppId, LockScreenIdsAreExact) {
  // Ids match exactly and case-sensitively, with no suffix variants.
  for (const char* id : {"lockapp", "logonui", "scrnsave", "scrnsave.scr"}) EXPECT_TRUE(is_lock_screen_process(id)) << id;
  for (const char* id : {"LockApp", "lockapp.exe", "scrnsave.exe", ""}) EXPECT_FALSE(is_lock_screen_process(id)) << id;
}

TEST(Integers, StrictDecimalParse) {
  std::int64_t v = 0;
  EXPECT_TRUE(parse_i64("+42", v));
  EXPECT_EQ(v, 42);
  EXPECT_TRUE(parse_i64("-9223372036854775808", v));
  EXPECT_EQ(v, kMin);
  EXPECT_TRUE(parse_i64("9223372036854775807", v));
  EXPECT_EQ(v, kMax);
  // Rejected: empty text, a bare sign, blanks, trailing text, hex, one past the maximum and
  // decimals.
  for (const char* bad : {"", "+", "-", " 1", "1 ", "1s", "0x10", "9223372036854775808", "1.0"})
    EXPECT_FALSE(parse_i64(bad, v)) << bad;
}

TEST(Integers, Saturate) {
  // The true product exceeds the range by one step of 60, and the result clamps to the maximum.
  EXPECT_EQ(sat_mul(kMax / 60 + 1, 60), kMax);
  EXPECT_EQ(sat_mul(-(kMax / 60) - 2, 60), kMin);
  EXPECT_EQ(sat_sub(0, kMin), kMax);
  EXPECT_EQ(sat_add(kMax, 1), kMax);
  EXPECT_EQ(sat_sub(kMin, 1), kMin);
}

TEST(SystemUsageTime, FollowsTz) {
  struct FixedClock final : Clock {
    std::uint64_t unix_ms() const override { return 1'700'000'000'000; }
    std::chrono::steady_clock::time_point monotonic() const override { return {}; }
  } clock;
  SystemUsageTime time(clock);
  EXPECT_EQ(time.now_secs(), 1'700'000'000);
  {
    testing::ScopedEnv tz("TZ", "XYZ-5:30");  // POSIX sign: five and a half hours east of UTC
    // The same object returns a different offset under each TZ, so the offset is read on every
    // call rather than fixed at construction.
    EXPECT_EQ(time.local_offset_secs(), 5 * 3600 + 1800);
  }
  {
    testing::ScopedEnv tz("TZ", "America/New_York");  // November: standard time
    EXPECT_EQ(time.local_offset_secs(), -5 * 3600);
  }
  {
    testing::ScopedEnv tz("TZ", "UTC");
    EXPECT_EQ(time.local_offset_secs(), 0);
  }
}

}  // namespace
}  // namespace quorvel

/*
 * Tests the ICS time helpers: reading DATE and DATE-TIME values, durations and UTC offsets,
 * resolving TZID names against real zones and a feed's declared offsets, placing values on the UTC
 * timeline, finding the system zone, and repairing invalid UTF-8. Most tests are tables that pair
 * an input with the expected result, or with nullopt when the input must be refused, and
 * SCOPED_TRACE names the failing row. Tests that depend on the local zone set TZ for their scope
 * through ScopedEnv.
 */
#include "ics/ics_time.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include "ics/test_time.hpp"
#include "support/temp_dir.hpp"

namespace quorvel::ics {
namespace {
using testing::utc;
using testing::wall;
using Kind = IcsTimeValue::Kind;

// Builds an IcsParams from literal pairs through set, so table rows can state their parameters
// inline.
IcsParams params(std::initializer_list<std::pair<const char*, const char*>> items) {
  IcsParams p;
  for (auto [k, v] : items) p.set(k, v);
  return p;
}

TEST(IcsDateValue, ReadsEachKindOrNothing) {
  struct Row {
    const char* value;
    IcsParams params;
    std::optional<Kind> kind;
    WallTime at;
  };
  // Eight digits alone are a Date, and a time may omit its seconds. Only an upper-case trailing Z
  // marks Utc, and it wins over a TZID, while a TZID without it gives Zoned. Surrounding spaces
  // are trimmed. VALUE=DATE, in any case, reads a date-time as its date. 30 February, hour 24,
  // five-digit times, dashed dates and empty text are refused.
  const Row rows[] = {
      {"20240105", {}, Kind::Date, wall(2024, 1, 5)},
      {"2024010", {}, std::nullopt, {}},
      {"20240105T0900", {}, Kind::Floating, wall(2024, 1, 5, 9)},
      {"20240105T090000Z", {}, Kind::Utc, wall(2024, 1, 5, 9)},
      {" 20240105T093015 ", {}, Kind::Floating, wall(2024, 1, 5, 9, 30, 15)},
      {"20240105T090000", params({{"VALUE", "DATE"}}), Kind::Date, wall(2024, 1, 5)},
      {"20240105", params({{"VALUE", "date"}}), Kind::Date, wall(2024, 1, 5)},
      {"20240105T090000z", {}, std::nullopt, {}},
      {"20240105T090000Z", params({{"TZID", "Europe/Berlin"}}), Kind::Utc, wall(2024, 1, 5, 9)},
      {"20240105T090000", params({{"TZID", "Europe/Berlin"}}), Kind::Zoned, wall(2024, 1, 5, 9)},
      {"20240230", {}, std::nullopt, {}},
      {"20240105T246000", {}, std::nullopt, {}},
      {"20240105T09000", {}, std::nullopt, {}},
      {"2024-01-05", {}, std::nullopt, {}},
      {"", {}, std::nullopt, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.value);
    auto v = parse_ics_date_value(r.value, r.params);
    ASSERT_EQ(v.has_value(), r.kind.has_value());
    if (!v) continue;
    EXPECT_EQ(v->kind, *r.kind);
    EXPECT_EQ(v->wall, r.at);
  }
  // The zoned value keeps the TZID text as given.
  EXPECT_EQ(parse_ics_date_value("20240105T090000", params({{"TZID", "Europe/Berlin"}}))->tzid, "Europe/Berlin");
}

TEST(IcsDuration, ReadsDesignatorsAndRefusesTheRest) {
  struct Row {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  // PT1H30M is 3600 + 1800 = 5400 and P1DT2H is 86400 + 7200 = 93600. A leading sign is allowed.
  // P, PT, PT0S and PT15 (digits with no designator) give zero. Months, years, lower case, a
  // missing P, H before T and a designator without digits are refused.
  const Row rows[] = {
      {"PT1H30M", 5400}, {"-PT15M", -900}, {"P1W", 604800}, {"P1DT2H", 93600}, {"+P1D", 86400},
      {"P", 0},          {"PT", 0},        {"PT15", 0},     {"P1M", {}},       {"P1H", {}},
      {"p1d", {}},       {"1D", {}},       {"PTH", {}},     {"P1Y", {}},       {"PT0S", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    auto d = parse_ics_duration(r.text);
    ASSERT_EQ(d.has_value(), r.seconds.has_value());
    if (d) {
      EXPECT_FALSE(d->overflow);
      EXPECT_EQ(d->seconds, *r.seconds);
    }
  }
}

TEST(IcsDuration, ValuesBeyondTheTimeSpanRangeAreFlagged) {
  EXPECT_TRUE(parse_ics_duration("P99999999999999999W")->overflow);  // the component overflows
  EXPECT_TRUE(parse_ics_duration("P15250284452472W")->overflow);     // times the unit overflows
  // This second count is accepted without the flag; one more second, two lines down, overflows.
  auto edge = parse_ics_duration("PT9223372036854775S");
  ASSERT_TRUE(edge);
  EXPECT_FALSE(edge->overflow);
  EXPECT_TRUE(parse_ics_duration("PT9223372036854775S1S")->overflow);  // the total overflows
  EXPECT_FALSE(parse_ics_duration("P99999999999999999999W"));  // the digits themselves do not fit
}

TEST(IcsUtcOffset, Table) {
  struct Row {
    const char* text;
    std::optional<std::int32_t> offset;
  };
  // +0530 is 5 × 3600 + 30 × 60 = 19800, and the seconds of +053045 do not change it. +2359 is
  // 86340. A sign and four hour-minute digits are required, and the hours must stay below 24.
  const Row rows[] = {{"+0530", 19800}, {"-0800", -28800}, {"+053045", 19800}, {"+2400", {}},
                      {"0530", {}},     {"+530", {}},      {"+2359", 86340},   {"-ab00", {}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(parse_ics_utc_offset(r.text), r.offset);
  }
}

TEST(IcsTzid, ResolvesNamesWindowsZonesPathsAndDeclaredOffsets) {
  // One key is no real zone, and two keys are case variants of a real zone with different offsets.
  VtimezoneOffsets offsets{{"Custom", 19800}, {"europe/berlin", 3600}, {"Europe/Berlin", 7200}};
  struct Row {
    const char* tzid;
    IcsZone::Kind kind;
    const char* iana;
  };
  // Quotes are stripped, Windows names match in any case, and a path-like TZID resolves by its
  // trailing zone name. A real zone name matches only in its exact case, so the lower-case
  // spelling falls to the declared offsets as Fixed. Anything else, including a path climbing
  // upward and the empty name, is Unresolved.
  const Row rows[] = {
      {"Europe/Berlin", IcsZone::Kind::Named, "Europe/Berlin"},  // a real name wins over the feed's own
      {"\"Europe/Berlin\"", IcsZone::Kind::Named, "Europe/Berlin"},
      {"W. Europe Standard Time", IcsZone::Kind::Named, "Europe/Berlin"},
      {"w. europe STANDARD time", IcsZone::Kind::Named, "Europe/Berlin"},
      {"Eastern Standard Time", IcsZone::Kind::Named, "America/New_York"},
      {"Nepal Standard Time", IcsZone::Kind::Named, "Asia/Kathmandu"},
      {"FLE Standard Time", IcsZone::Kind::Named, "Europe/Kyiv"},
      {"/mozilla.org/20050126_1/Europe/Paris", IcsZone::Kind::Named, "Europe/Paris"},
      {"/custom/zones/Europe/Berlin", IcsZone::Kind::Named, "Europe/Berlin"},
      {"Custom", IcsZone::Kind::Fixed, nullptr},
      {"europe/berlin", IcsZone::Kind::Fixed, nullptr},
      {"Nowhere/Special", IcsZone::Kind::Unresolved, nullptr},
      {"../../../../etc/passwd", IcsZone::Kind::Unresolved, nullptr},
      {"", IcsZone::Kind::Unresolved, nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tzid);
    IcsZone z = resolve_ics_tzid(r.tzid, offsets);
    EXPECT_EQ(z.kind, r.kind);
    if (r.iana) {
      ASSERT_NE(z.zone, nullptr);
      // Link names (Asia/Katmandu, Europe/Kiev) resolve to their zone, whichever name it carries.
      EXPECT_EQ(z.zone->get_info(date::sys_days{date::year{2024} / 7 / 1}).offset,
                find_iana_zone(r.iana)->get_info(date::sys_days{date::year{2024} / 7 / 1}).offset);
    }
  }
  // Fixed zones carry the declared offset in seconds.
  EXPECT_EQ(resolve_ics_tzid("Custom", offsets).offset, 19800);
  EXPECT_EQ(resolve_ics_tzid("europe/berlin", offsets).offset, 3600);
}

TEST(IcsInstant, PlacesValuesInTheirZones) {
  // Berlin is UTC+1 in winter and UTC+2 in summer, and the expected instants below depend on that.
  quorvel::testing::ScopedEnv tz("TZ", "Europe/Berlin");
  VtimezoneOffsets offsets{{"Custom", 19800}};
  auto place = [&](const char* text, IcsParams p = {}) {
    auto v = parse_ics_date_value(text, p);
    return ics_value_to_instant(*v, offsets);
  };
  EXPECT_EQ(place("20240105T090000Z"), utc(2024, 1, 5, 9));
  // Custom is +5:30, so 09:00 is 03:30 UTC.
  EXPECT_EQ(place("20240105T090000", params({{"TZID", "Custom"}})), utc(2024, 1, 5, 3, 30));
  // New York is UTC−4 in July, so 09:00 is 13:00 UTC.
  EXPECT_EQ(place("20240705T090000", params({{"TZID", "America/New_York"}})), utc(2024, 7, 5, 13));
  // Floating and unresolved zones are read in the system zone; a date is its local midnight.
  EXPECT_EQ(place("20240105T090000"), utc(2024, 1, 5, 8));
  EXPECT_EQ(place("20240105T090000", params({{"TZID", "Atlantis"}})), utc(2024, 1, 5, 8));
  // July midnight in Berlin, at UTC+2, is 22:00 UTC on the previous day.
  EXPECT_EQ(place("20240705"), utc(2024, 7, 4, 22));
  // Repeated hour: the earlier reading. Skipped hour: moved forward by the gap (02:30 -> 03:30 CEST).
  EXPECT_EQ(place("20241027T023000"), utc(2024, 10, 27, 0, 30));
  EXPECT_EQ(place("20240331T023000"), utc(2024, 3, 31, 1, 30));
  // A Windows zone name follows the same gap rule as the system zone.
  EXPECT_EQ(place("20240331T023000", params({{"TZID", "W. Europe Standard Time"}})), utc(2024, 3, 31, 1, 30));
}

TEST(IcsInstant, DateInAZoneBehindUtc) {
  quorvel::testing::ScopedEnv tz("TZ", "America/Bogota");
  // Bogota is UTC−5, so a date's local midnight is 05:00 UTC on the same day, not on the previous
  // day as for zones ahead of UTC.
  EXPECT_EQ(ics_value_to_instant(*parse_ics_date_value("20240105", {}), VtimezoneOffsets{}), utc(2024, 1, 5, 5));
}

TEST(IcsSystemZone, FollowsTzAndFallsBackToLocaltime) {
  {
    // A leading colon in TZ here, and a full zoneinfo path in the next block, still give the plain
    // zone name.
    quorvel::testing::ScopedEnv tz("TZ", ":Asia/Tokyo");
    EXPECT_EQ(system_time_zone()->name(), "Asia/Tokyo");
  }
  {
    quorvel::testing::ScopedEnv tz("TZ", "/usr/share/zoneinfo/America/Chicago");
    EXPECT_EQ(system_time_zone()->name(), "America/Chicago");
  }
  // An unknown TZ still yields a zone, not null.
  quorvel::testing::ScopedEnv tz("TZ", "Not/AZone");
  EXPECT_NE(system_time_zone(), nullptr);
}

TEST(IcsText, Utf8SanitisingReplacesOnlyBadBytes) {
  // Valid UTF-8 passes unchanged, while a stray byte or a sequence cut off at the end becomes one
  // U+FFFD.
  EXPECT_EQ(sanitize_utf8("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(sanitize_utf8("a\xFFz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(sanitize_utf8("\xC3"), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace quorvel::ics

/*
 * Tests the weather report builder on its own, with no network: clock-hour labels and weekday
 * names parsed from the reply's time strings, a whole report built from forecast and air-quality
 * JSON, and the request addresses. The report tests feed parsed JSON into
 * weather_report_from_replies and check the typed fields it fills. They cover where the hourly
 * rows start, which values of the wrong JSON kind read as null, and how availability depends on
 * the forecast's "current" object. The last tests fix the serialised key order and the coordinate
 * rounding in the URLs.
 */
#include "weather/report.hpp"

#include <gtest/gtest.h>

#include "common/files.hpp"
#include "common/json_read.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

// Reads a fixture under weather/ and parses it; if parsing fails, the result is a
// default-constructed JsonIn, so the test goes on and reports failures through its expectations.
JsonIn fixture(const char* name) {
  auto text = read_file(testing::fixture_path(std::string("weather/") + name));
  EXPECT_TRUE(text.has_value());
  return parse_json(*text).value_or(JsonIn());
}

// The hour is the number after 'T', read with a 12-hour clock: 13 is at least 12, so PM, and 13 %
// 12 = 1 gives "1PM". Hours are not reduced modulo 24, so 24 gives "12PM" and 25 gives "1PM". A
// leading '+' is accepted, and a missing or non-numeric hour reads as 0, giving "12AM".
TEST(WeatherReport, HourLabels) {
  struct Row {
    const char* time;
    const char* label;
  } rows[] = {
      {"2025-03-01T00:00", "12AM"}, {"2025-03-01T09:00", "9AM"},  {"2025-03-01T11:59", "11AM"},
      {"2025-03-01T12:00", "12PM"}, {"2025-03-01T13:00", "1PM"},  {"2025-03-01T23:00", "11PM"},
      {"2025-03-01T+7:00", "7AM"},  {"2025-03-01T24:00", "12PM"}, {"2025-03-01T25", "1PM"},
      {"2025-03-01", "12AM"},       {"2025-03-01T", "12AM"},      {"2025-03-01Tab:00", "12AM"},
      {"T9999999999:00", "12AM"},   {"T-:00", "12AM"},            {"", "12AM"},
  };
  for (const auto& row : rows) EXPECT_EQ(hour_label(row.time), row.label) << row.time;
}

// A string that parses as year-month-day is named by its date, and the position is ignored
// ("2024-02-29" at 5 is still Thu). Any other string is named from a list by position starting at
// Sun = 0: "2025-01" at 9 gives 9 % 7 = 2, Tue. Four fields, a month of 0 or 13, a value too
// large, or a stray letter all fall back to the position.
TEST(WeatherReport, WeekdayNames) {
  struct Row {
    const char* time;
    std::size_t position;
    const char* day;
  } rows[] = {
      {"2025-01-01", 0, "Wed"},
      {"2024-03-01", 0, "Fri"},
      {"2024-02-29", 5, "Thu"},
      {"2000-01-01T00:00", 0, "Sat"},
      {"2025-02-30", 0, "Sun"},  // not validated further: 2 March is a Sunday
      {"1-1-1", 0, "Mon"},
      {"+2025-+01-+01", 3, "Wed"},
      // not dates: the list by row position
      {"tomorrow", 0, "Sun"},
      {"tomorrow", 1, "Mon"},
      {"2025-01", 9, "Tue"},
      {"2025-01-01-01", 6, "Sat"},
      // a month outside the table, or numbers that would overflow a 32-bit sum, never index
      // outside it
      {"2025-13-01", 2, "Tue"},
      {"2025-00-01", 0, "Sun"},
      {"2147483647-12-2147483647", 0, "Sun"},
      {"0-1-1", 0, "Sun"},  // divisions truncate, as the method is written
      {"2025-1x-01", 4, "Thu"},
  };
  for (const auto& row : rows) EXPECT_EQ(weekday_name(row.time, row.position), row.day) << row.time;
}

// The fixture's current time is 14:45, so the first hourly time not before it, 15:00, starts the
// rows. At most twelve rows are produced, and the first is always labelled "Now" instead of its
// hour.
TEST(WeatherReport, RowsStartAtTheReplysCurrentHour) {
  WeatherReport r = weather_report_from_replies(fixture("forecast.json"), fixture("air_quality.json"), "Berlin");
  ASSERT_TRUE(r.available);
  EXPECT_EQ(r.location, "Berlin");
  EXPECT_EQ(r.temperature, 8.4);
  EXPECT_EQ(r.code, 3);
  EXPECT_EQ(r.humidity, 71.0);
  EXPECT_EQ(r.feels_like, 5.9);
  EXPECT_EQ(r.precipitation, 0.0);
  EXPECT_EQ(r.wind, 13.7);
  EXPECT_EQ(r.aqi, 42.0);
  // An available report carries no error.
  EXPECT_EQ(r.error, std::nullopt);

  // 14:45 now: the first row is the 15:00 entry, labelled "Now"; twelve rows run past midnight.
  ASSERT_EQ(r.hourly.size(), 12u);
  EXPECT_EQ(r.hourly[0].label, "Now");
  EXPECT_EQ(r.hourly[0].temperature, 12.5);
  EXPECT_EQ(r.hourly[0].code, 1);
  EXPECT_EQ(r.hourly[1].label, "4PM");
  EXPECT_EQ(r.hourly[9].label, "12AM");
  EXPECT_EQ(r.hourly[11].label, "2AM");

  const char* days[] = {"Sat", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri"};
  ASSERT_EQ(r.daily.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(r.daily[i].day, days[i]);
  EXPECT_EQ(r.daily[1].min, -0.5);
  EXPECT_EQ(r.daily[1].max, 7.5);
  EXPECT_EQ(r.daily[1].code, 61);
}

// Builds forecasts with hourly times 00:00 to 23:00 on one day. A current time of 14:00 starts at
// index 14, leaving 24 - 14 = 10 rows. A current time after every entry, or an empty one, starts
// from the first entry.
TEST(WeatherReport, StartIndexEdges) {
  auto forecast_with = [](const char* now, int hours) {
    JsonIn f = {{"current", {{"time", now}}}};
    // The hour is zero-padded to two digits: h = 9 gives "2025-03-01T09:00".
    for (int h = 0; h < hours; ++h) f["hourly"]["time"].push_back("2025-03-01T" + std::string(h < 10 ? "0" : "") + std::to_string(h) + ":00");
    return f;
  };
  struct Row {
    JsonIn forecast;
    std::size_t rows;
    const char* second_label;
  } rows[] = {
      {forecast_with("2025-03-01T14:00", 24), 10, "3PM"},  // 10 hourly times from the start on
      {forecast_with("2025-03-02T00:00", 24), 12, "1AM"},  // later than every time: from the first
      {forecast_with("", 24), 12, "1AM"},
      {forecast_with("2025-03-01T05:00", 0), 0, nullptr},
  };
  for (const auto& row : rows) {
    auto r = weather_report_from_replies(row.forecast, std::nullopt, "x");
    ASSERT_EQ(r.hourly.size(), row.rows) << row.forecast.dump();
    if (row.second_label) {
      EXPECT_EQ(r.hourly[1].label, row.second_label);
    }
  }
  // A current time that is not a string behaves like an empty one: the rows start at 00:00, so the
  // second label is "1AM".
  JsonIn not_string = forecast_with("2025-03-01T10:00", 24);
  not_string["current"]["time"] = 1000;
  EXPECT_EQ(weather_report_from_replies(not_string, std::nullopt, "x").hourly[1].label, "1AM");
}

// A number written as a string reads as null, and so does a code written as a float (3.0, 1e0),
// while the integer 12 is accepted for a double field. Hourly rows follow the length of the time
// array, and missing entries in the shorter arrays read as null. The daily code 9007199254740993
// is above 2^53 and still compares exactly, so codes are read as integers, not through double.
TEST(WeatherReport, ValuesOfTheWrongKindReadAsNull) {
  auto forecast = parse_json(R"({
    "current": {"time": "2025-03-01T01:00", "temperature_2m": "8", "weather_code": 3.0, "wind_speed_10m": 12},
    "hourly": {"time": ["2025-03-01T01:00", null, "2025-03-01T03:00"],
               "temperature_2m": [1, null], "weather_code": [1e0, 2]},
    "daily": {"time": ["2025-03-01", 7], "temperature_2m_min": ["x"], "weather_code": [9007199254740993]}
  })");
  ASSERT_TRUE(forecast.has_value());
  auto air = parse_json(R"({"current": {"us_aqi": "42"}})");
  auto r = weather_report_from_replies(forecast, air, "");
  ASSERT_TRUE(r.available);
  EXPECT_EQ(r.location, "");
  EXPECT_EQ(r.temperature, std::nullopt);
  EXPECT_EQ(r.code, std::nullopt);
  EXPECT_EQ(r.wind, 12.0);
  EXPECT_EQ(r.aqi, std::nullopt);
  ASSERT_EQ(r.hourly.size(), 3u);
  EXPECT_EQ(r.hourly[0].temperature, 1.0);
  EXPECT_EQ(r.hourly[0].code, std::nullopt);
  EXPECT_EQ(r.hourly[1].label, "12AM");
  EXPECT_EQ(r.hourly[1].code, 2);
  EXPECT_EQ(r.hourly[2].temperature, std::nullopt);
  EXPECT_EQ(r.hourly[2].code, std::nullopt);
  ASSERT_EQ(r.daily.size(), 2u);
  EXPECT_EQ(r.daily[0].day, "Sat");
  EXPECT_EQ(r.daily[0].code, 9007199254740993);
  EXPECT_EQ(r.daily[1].day, "Mon");  // not a date: position 1
  EXPECT_EQ(r.daily[0].min, std::nullopt);
}

// No forecast at all, or a forecast without "current", gives an unavailable report. A "current" of
// the wrong kind still counts as available, with null fields and no hourly rows.
TEST(WeatherReport, CurrentDecidesAvailability) {
  EXPECT_FALSE(weather_report_from_replies(std::nullopt, std::nullopt, "x").available);
  auto no_current = weather_report_from_replies(parse_json(R"({"hourly":{}})"), std::nullopt, "x");
  EXPECT_FALSE(no_current.available);
  EXPECT_EQ(no_current.error, "Weather unavailable");
  auto odd_current = weather_report_from_replies(parse_json(R"({"current":[1,2]})"), std::nullopt, "x");
  EXPECT_TRUE(odd_current.available);
  EXPECT_EQ(odd_current.temperature, std::nullopt);
  EXPECT_TRUE(odd_current.hourly.empty());
}

// Fixes the key order and the "feelsLike" spelling. Unset optionals are written as null, and
// doubles keep a decimal point: an aqi of 17 is written as 17.0.
TEST(WeatherReport, WrittenWithTheCardsKeys) {
  WeatherReport r;
  r.available = true;
  r.temperature = 21.5;
  r.code = 2;
  r.location = "Oslo";
  r.hourly.push_back({"Now", 1.0, std::nullopt});
  r.daily.push_back({"Mon", -3.25, 4.0, 61});
  r.aqi = 17;
  EXPECT_EQ(dump_compact(weather_report_json(r)),
            R"({"available":true,"temperature":21.5,"code":2,"location":"Oslo","humidity":null,"wind":null,)"
            R"("feelsLike":null,"precipitation":null,"hourly":[{"label":"Now","temperature":1.0,"code":null}],)"
            R"("daily":[{"day":"Mon","min":-3.25,"max":4.0,"code":61}],"aqi":17.0,"error":null})");
  // unavailable_weather leaves every value null and both arrays empty, and sets only the error.
  EXPECT_EQ(dump_compact(weather_report_json(unavailable_weather("Location unavailable"))),
            R"({"available":false,"temperature":null,"code":null,"location":null,"humidity":null,"wind":null,)"
            R"("feelsLike":null,"precipitation":null,"hourly":[],"daily":[],"aqi":null,"error":"Location unavailable"})");
}

// Coordinates are rounded to four decimals: -33.86882 becomes -33.8688 and 151.20929 becomes
// 151.2093. -0.00004 rounds to "-0.0000" and keeps its sign. fixed_point takes the number of
// decimals, so 52.1234567 with 5 gives 52.12346.
TEST(WeatherReport, RequestAddresses) {
  EXPECT_EQ(forecast_url("https://f", -33.86882, 151.20929),
            "https://f/v1/forecast?latitude=-33.8688&longitude=151.2093&current=temperature_2m,weather_code,"
            "relative_humidity_2m,apparent_temperature,precipitation,wind_speed_10m&hourly=temperature_2m,"
            "weather_code&daily=weather_code,temperature_2m_max,temperature_2m_min&timezone=auto&forecast_days=8");
  EXPECT_EQ(air_quality_url("https://a", 0, -0.00004), "https://a/v1/air-quality?latitude=0.0000&longitude=-0.0000&current=us_aqi");
  EXPECT_EQ(fixed_point(52.1234567, 5), "52.12346");
}

}  // namespace
}  // namespace quorvel

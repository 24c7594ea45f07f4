#pragma once
// The weather card's record and how it is read out of the forecast and air-quality replies.
// Pure: no requests here (see weather.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace quorvel {

struct HourlyForecast {
  std::string label;  // "Now", then "1PM", "12AM", ...
  std::optional<double> temperature;
  std::optional<std::int64_t> code;
};

struct DailyForecast {
  std::string day;  // "Sun" .. "Sat"
  std::optional<double> min;
  std::optional<double> max;
  std::optional<std::int64_t> code;
};

struct WeatherReport {
  bool available = false;
  std::optional<double> temperature;
  std::optional<std::int64_t> code;
  std::optional<std::string> location;
  std::optional<double> humidity;
  std::optional<double> wind;
  std::optional<double> feels_like;
  std::optional<double> precipitation;
  std::vector<HourlyForecast> hourly;  // at most 12
  std::vector<DailyForecast> daily;    // at most 7
  std::optional<double> aqi;
  std::optional<std::string> error;
};

inline constexpr std::string_view kLocationUnavailable = "Location unavailable";
inline constexpr std::string_view kWeatherUnavailable = "Weather unavailable";

Json weather_report_json(const WeatherReport& report);

// Every value null, no rows, `error` set.
WeatherReport unavailable_weather(std::string_view message);

// `value` in fixed-point notation with exactly `digits` decimals ("-33.8688").
std::string fixed_point(double value, int digits);

// The two request addresses for a place; `base` is the service's base URL without a trailing slash.
std::string forecast_url(std::string_view base, double latitude, double longitude);
std::string air_quality_url(std::string_view base, double latitude, double longitude);

// "2025-03-01T13:00" -> "1PM"; an hour that cannot be read gives "12AM".
std::string hour_label(std::string_view time);
// "2025-01-01" -> "Wed". Text that is not a year-month-day date (a month outside 1..12
// included) gives the name at `row` mod 7 of Sun..Sat.
std::string weekday_name(std::string_view time, std::size_t row);

// The report for a place named `name`, from the parsed replies (nullopt: that request yielded
// nothing). Without a forecast, or one lacking "current", the "Weather unavailable" report.
WeatherReport weather_report_from_replies(const std::optional<JsonIn>& forecast,
                                          const std::optional<JsonIn>& air_quality, const std::string& name);

}  // namespace quorvel

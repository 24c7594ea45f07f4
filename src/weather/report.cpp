/*
 * Turns the forecast and air-quality JSON replies into a WeatherReport, and that report back into
 * JSON. It also builds the request URLs and the hour and weekday labels.
 * weather_report_from_replies reads the "current" block first, because without it the report is
 * unavailable. It then reads the hourly and daily lists as position-aligned series and joins them
 * row by row through at(). weather_report_json writes every field and uses null for an absent
 * value, so readers always find every key.
 */
#include "weather/report.hpp"

#include <array>
#include <cmath>
#include <charconv>
#include <limits>

#include "common/json_read.hpp"

namespace quorvel {
namespace {

// An absent value becomes JSON null, not a missing key.
Json opt_f64(const std::optional<double>& v) { return v ? json_f64(*v) : Json(nullptr); }
Json opt_i64(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }
Json opt_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

// Optional sign, then one or more decimal digits, fitting 32 signed bits.
std::optional<std::int32_t> read_i32(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // The loop stops once v passes 2147483648, so v stays far inside int64. That bound lets
    // "-2147483648" through, while the range check below rejects "2147483648".
    if (v > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// Series lists keep their positions: an entry of the wrong kind (the service sends null for a
// missing value) reads as absent so that the rows stay paired.
template <class Read>
auto read_series(const JsonIn* block, std::string_view key, Read read) {
  // Each element has the type that read returns. A missing block or key gives an empty list.
  std::vector<decltype(read(std::declval<const JsonIn&>()))> out;
  const JsonIn* list = block ? json_array(*block, key) : nullptr;
  if (list)
    for (const auto& item : *list) out.push_back(read(item));
  return out;
}

template <class T>
std::optional<T> at(const std::vector<std::optional<T>>& list, std::size_t i) {
  // An index past a shorter series reads as absent, so rows stay complete when the lists differ in
  // length.
  return i < list.size() ? list[i] : std::nullopt;
}

// Index 0 is Sunday, which matches the result of the weekday formula below.
constexpr std::array<const char*, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

}  // namespace

Json weather_report_json(const WeatherReport& r) {
  Json hourly = Json::array();
  for (const auto& h : r.hourly) {
    Json row;
    row["label"] = h.label;
    row["temperature"] = opt_f64(h.temperature);
    row["code"] = opt_i64(h.code);
    hourly.push_back(std::move(row));
  }
  Json daily = Json::array();
  for (const auto& d : r.daily) {
    Json row;
    row["day"] = d.day;
    row["min"] = opt_f64(d.min);
    row["max"] = opt_f64(d.max);
    row["code"] = opt_i64(d.code);
    daily.push_back(std::move(row));
  }
  Json j;
  j["available"] = r.available;
  j["temperature"] = opt_f64(r.temperature);
  j["code"] = opt_i64(r.code);
  j["location"] = opt_text(r.location);
  j["humidity"] = opt_f64(r.humidity);
  j["wind"] = opt_f64(r.wind);
  j["feelsLike"] = opt_f64(r.feels_like);
  j["precipitation"] = opt_f64(r.precipitation);
  j["hourly"] = std::move(hourly);
  j["daily"] = std::move(daily);
  j["aqi"] = opt_f64(r.aqi);
  j["error"] = opt_text(r.error);
  return j;
}

WeatherReport unavailable_weather(std::string_view message) {
  WeatherReport r;
  // Every other field keeps its default, including available.
  r.error = std::string(message);
  return r;
}

std::string fixed_point(double value, int digits) {
  // to_chars, not printf: the result must not follow the process locale's decimal separator.
  char buf[400];
  // With the 4 digits used here, even the largest double (309 integer digits plus sign and point)
  // fits in the buffer: 52.52 becomes "52.5200".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, digits);
  return std::string(buf, res.ptr);
}

std::string forecast_url(std::string_view base, double latitude, double longitude) {
  // The daily series asks for 8 days, but weather_report_from_replies keeps at most 7 of them.
  return std::string(base) + "/v1/forecast?latitude=" + fixed_point(latitude, 4) +
         "&longitude=" + fixed_point(longitude, 4) +
         "&current=temperature_2m,weather_code,relative_humidity_2m,apparent_temperature,precipitation,"
         "wind_speed_10m&hourly=temperature_2m,weather_code&daily=weather_code,temperature_2m_max,"
         "temperature_2m_min&timezone=auto&forecast_days=8";
}

std::string air_quality_url(std::string_view base, double latitude, double longitude) {
  return std::string(base) + "/v1/air-quality?latitude=" + fixed_point(latitude, 4) +
         "&longitude=" + fixed_point(longitude, 4) + "&current=us_aqi";
}

std::string hour_label(std::string_view time) {
  const size_t t = time.find('T');
  std::string_view clock = t == std::string_view::npos ? std::string_view() : time.substr(t + 1);
  clock = clock.substr(0, clock.find(':'));
  const auto hour = read_i32(clock);
  // Text with no readable hour falls back to "12AM".
  if (!hour) return "12AM";
  const int shown = *hour % 12;
  // "2024-03-09T15:00" reads hour 15, and 15%12 is 3, so the label is "3PM". Hour 0 shows as
  // "12AM".
  return std::to_string(shown == 0 ? 12 : shown) + (*hour <= 11 ? "AM" : "PM");
}

std::string weekday_name(std::string_view time, std::size_t row) {
  std::string_view date = time.substr(0, time.find('T'));
  std::vector<std::int32_t> parts;
  for (;;) {
    const size_t dash = date.find('-');
    // An unreadable part is skipped, not stored, so the part count no longer equals 3 and the
    // fallback below is taken.
    if (auto n = read_i32(date.substr(0, dash))) parts.push_back(*n);
    if (dash == std::string_view::npos) break;
    date.remove_prefix(dash + 1);
  }
  // Sakamoto's method; the month table only covers 1..12, anything else is not a date.
  static constexpr int kMonthOffset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // The fallback names the day by its row, counting from Sunday. The day of the month is not
  // range-checked.
  if (parts.size() != 3 || parts[1] < 1 || parts[1] > 12) return kWeekdays[row % 7];
  std::int64_t y = parts[0];
  const std::int64_t month = parts[1], day = parts[2];
  if (month < 3) y -= 1;
  // "2024-03-09" gives 2024+506-20+5+2+9 = 2526, and 2526%7 is 6, so the result is "Sat".
  const std::int64_t sum = y + y / 4 - y / 100 + y / 400 + kMonthOffset[month - 1] + day;
  return kWeekdays[static_cast<std::size_t>(((sum % 7) + 7) % 7)];
}

WeatherReport weather_report_from_replies(const std::optional<JsonIn>& forecast,
                                          const std::optional<JsonIn>& air_quality, const std::string& name) {
  const JsonIn* current = forecast ? json_member(*forecast, "current") : nullptr;
  // Without a "current" block, the hourly and daily lists are not read at all.
  if (!current) return unavailable_weather(kWeatherUnavailable);

  WeatherReport r;
  r.available = true;
  r.location = name;
  r.temperature = json_number(*current, "temperature_2m");
  r.code = json_integer(*current, "weather_code");
  r.humidity = json_number(*current, "relative_humidity_2m");
  r.wind = json_number(*current, "wind_speed_10m");
  r.feels_like = json_number(*current, "apparent_temperature");
  r.precipitation = json_number(*current, "precipitation");
  // A missing or partial air-quality reply only leaves aqi absent.
  if (air_quality)
    if (const JsonIn* air_now = json_member(*air_quality, "current")) r.aqi = json_number(*air_now, "us_aqi");

  const JsonIn* hourly = json_member(*forecast, "hourly");
  const auto hour_times = read_series(hourly, "time", as_string);
  const auto hour_temps = read_series(hourly, "temperature_2m", as_number);
  const auto hour_codes = read_series(hourly, "weather_code", as_integer);
  const std::optional<std::string> now = json_text(*current, "time");
  std::size_t start = 0;
  if (now && !now->empty()) {
    for (std::size_t i = 0; i < hour_times.size(); ++i) {
      // Times compare as text, which orders ISO times of the same shape chronologically. When no
      // hour is at or after now, start stays 0.
      if (hour_times[i] && *hour_times[i] >= *now) {
        start = i;
        break;
      }
    }
  }
  // Up to 12 hours are kept from start onward. The first row is labelled "Now" whatever its time.
  for (std::size_t k = 0; k < 12 && start + k < hour_times.size(); ++k) {
    const std::size_t i = start + k;
    r.hourly.push_back({k == 0 ? std::string("Now") : hour_label(hour_times[i].value_or("")), at(hour_temps, i),
                        at(hour_codes, i)});
  }

  const JsonIn* daily = json_member(*forecast, "daily");
  const auto day_times = read_series(daily, "time", as_string);
  const auto day_mins = read_series(daily, "temperature_2m_min", as_number);
  const auto day_maxs = read_series(daily, "temperature_2m_max", as_number);
  const auto day_codes = read_series(daily, "weather_code", as_integer);
  // The day names come from day_times, so a day whose time is missing still gets a row, named by
  // its position.
  for (std::size_t i = 0; i < 7 && i < day_times.size(); ++i)
    r.daily.push_back({weekday_name(day_times[i].value_or(""), i), at(day_mins, i), at(day_maxs, i), at(day_codes, i)});
  return r;
}

}  // namespace quorvel

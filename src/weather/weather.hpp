#pragma once
// fetch_weather: decide where the user is, then fetch that place's forecast and air quality.
// Places come from, in order: the page's coordinates; the system location service plus reverse
// geocoding; two IP-geolocation services; the place resolved last in this process.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "common/http.hpp"
#include "common/json.hpp"
#include "platform/location.hpp"
#include "weather/report.hpp"

namespace quorvel {

struct WeatherLocation {
  double latitude = 0.0;
  double longitude = 0.0;
  std::string name;
};

// Base URLs of the services the weather card uses; each a setting with an environment override.
struct WeatherServices {
  std::string forecast;         // QUORVEL_FORECAST_URL      "/v1/forecast"
  std::string air_quality;      // QUORVEL_AIR_QUALITY_URL   "/v1/air-quality"
  std::string reverse_geocode;  // QUORVEL_GEOCODE_URL       "/data/reverse-geocode-client"
  std::string ip_geo_first;     // QUORVEL_IPGEO1_URL        "/"
  std::string ip_geo_second;    // QUORVEL_IPGEO2_URL        "/json/"

  static WeatherServices from_environment();
};

// Largest reply any weather-related service may send: a week's forecast is under 10 KB, a
// geocoding or IP answer a few KB; a longer reply is refused as a failed request.
inline constexpr std::size_t kWeatherReplyCap = 1 << 20;

// The process-wide weather client: built on first use (8 s per request, a user agent naming the
// product and its page, replies up to kWeatherReplyCap), a plain client with the same cap when
// that fails. Thread-safe.
const HttpClient& weather_http_client();
HttpClientOptions weather_client_options();

// One GET; the parsed reply, or nothing for a failed request, a status outside 2xx or a body that
// is not JSON.
std::optional<JsonIn> fetch_weather_json(const HttpClient& client, const std::string& url);

// How long the system location service may take for one position fix.
inline constexpr std::chrono::milliseconds kLocationFixBound{8000};

// The place resolved last through the location service or IP geolocation. Thread-safe; its lock
// is held only for the copy in or out.
class LastPlace {
 public:
  std::optional<WeatherLocation> get() const;
  void set(WeatherLocation place);

 private:
  mutable std::mutex mutex_;
  std::optional<WeatherLocation> place_;
};
LastPlace& last_weather_location();

using JsonFetcher = std::function<std::optional<JsonIn>(const std::string& url)>;

// What one fetch_weather call works with; the command wires the process-wide pieces, tests their own.
struct WeatherSources {
  JsonFetcher fetch;
  WeatherServices services;
  LocationService* location = nullptr;  // null: no system location service
  LastPlace* last_place = nullptr;
  // The whole system fix, any access prompt included, so that the command always answers.
  std::chrono::milliseconds location_bound{kLocationFixBound};
};

// The system location service's fix, or nothing (no service, denied, too slow, or it threw).
std::optional<GeoPosition> geolocate_with_system(LocationService* location, std::chrono::milliseconds bound);

std::optional<WeatherLocation> resolve_weather_location(std::optional<double> lat, std::optional<double> lon,
                                                        const std::optional<std::string>& city,
                                                        const WeatherSources& sources);

WeatherReport build_weather_report(const WeatherLocation& place, const WeatherSources& sources);

// The whole command: a report for the resolved place, or "Location unavailable".
WeatherReport fetch_weather_body(std::optional<double> lat, std::optional<double> lon,
                                 const std::optional<std::string>& city, const WeatherSources& sources);

}  // namespace quorvel

/*
 * Works out where the user is and builds the weather report for that place from JSON replies.
 * fetch_weather_body resolves a place through resolve_weather_location, which tries the page's
 * coordinates, then a system position fix named by reverse geocoding, then two IP-geolocation
 * services, then the remembered last place. build_weather_report then sends the forecast and
 * air-quality requests and hands both replies to weather_report_from_replies. Every request goes
 * through `sources.fetch`, so tests can supply their own replies. The process-wide HTTP client and
 * LastPlace slot are heap objects that are never deleted.
 */
#include "weather/weather.hpp"

#include <cmath>

#include "common/json_read.hpp"
#include "ics/unicode_space.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

// The first of `keys` holding a string that is not blank; used untrimmed.
std::optional<std::string> first_name(const JsonIn& reply, std::initializer_list<const char*> keys) {
  // Keys are tried in the order given. A value that is missing, not text, or only Unicode
  // whitespace moves on to the next key, and the text that is returned keeps its original spacing.
  for (const char* key : keys) {
    auto text = json_text(reply, key);
    if (text && !ics::trim_unicode_space(*text).empty()) return text;
  }
  return std::nullopt;
}

std::string reverse_geocode_name(const GeoPosition& at, const WeatherSources& sources) {
  // Coordinates go out with five decimals, so -33.8688 is sent as "-33.86880".
  const std::string url = sources.services.reverse_geocode + "/data/reverse-geocode-client?latitude=" +
                          fixed_point(at.latitude, 5) + "&longitude=" + fixed_point(at.longitude, 5) +
                          "&localityLanguage=en";
  auto reply = sources.fetch(url);
  // A failed lookup, or a reply with no usable name, still gives the place the name "Local"
  // instead of dropping the position.
  if (!reply) return "Local";
  return first_name(*reply, {"city", "locality", "principalSubdivision"}).value_or("Local");
}

std::optional<WeatherLocation> ip_place(const std::optional<JsonIn>& reply) {
  if (!reply) return std::nullopt;
  // A reply that flags itself as unsuccessful or as an error carries no position worth reading, so
  // the next service is tried.
  if (json_bool(*reply, "success") == false) return std::nullopt;
  if (json_bool(*reply, "error") == true) return std::nullopt;
  auto lat = json_number(*reply, "latitude");
  auto lon = json_number(*reply, "longitude");
  // A missing, NaN or infinite coordinate rejects the whole reply instead of producing a place at
  // a bogus position.
  if (!lat || !lon || !std::isfinite(*lat) || !std::isfinite(*lon)) return std::nullopt;
  return WeatherLocation{*lat, *lon, first_name(*reply, {"city", "locality"}).value_or("Local")};
}

}  // namespace

// The values are listed in the order of WeatherServices' fields, because aggregate initialisation
// fills them by position. Each one is the environment override when it is set, and otherwise the
// built-in default.
WeatherServices WeatherServices::from_environment() {
  return {
      service_base_url("QUORVEL_FORECAST_URL", "https://api.open-meteo.com"),
      service_base_url("QUORVEL_AIR_QUALITY_URL", "https://air-quality-api.open-meteo.com"),
      service_base_url("QUORVEL_GEOCODE_URL", "https://api.bigdatacloud.net"),
      service_base_url("QUORVEL_IPGEO1_URL", "https://ipwho.is"),
      service_base_url("QUORVEL_IPGEO2_URL", "https://ipapi.co"),
  };
}

HttpClientOptions weather_client_options() {
  return {.total_timeout = 8s, .user_agent = "Quorvel/0.1 (+https://quorvel.app)", .max_body_bytes = kWeatherReplyCap};
}

const HttpClient& weather_http_client() {
  // Built once and never destroyed: pool jobs may still use it while the process exits.
  static const HttpClient* const client = new HttpClient(HttpClient::create_or_plain(weather_client_options()));
  return *client;
}

std::optional<JsonIn> fetch_weather_json(const HttpClient& client, const std::string& url) {
  auto reply = client.get(url);
  if (!reply || !reply->is_success()) return std::nullopt;
  return parse_json(reply->body);
}

std::optional<WeatherLocation> LastPlace::get() const {
  // The lock covers only the copy, so readers never see a half-written place.
  std::lock_guard lock(mutex_);
  return place_;
}

void LastPlace::set(WeatherLocation place) {
  std::lock_guard lock(mutex_);
  place_ = std::move(place);
}

LastPlace& last_weather_location() {
  // The slot is created on first use, and because it is never deleted it is still there during
  // static destruction.
  static LastPlace* const slot = new LastPlace();
  return *slot;
}

std::optional<GeoPosition> geolocate_with_system(LocationService* location, std::chrono::milliseconds bound) {
  if (!location) return std::nullopt;
  try {
    auto fix = location->current_position(bound);
    // A fix with a non-finite coordinate counts as no fix, just like a thrown error or an empty
    // result.
    if (fix && std::isfinite(fix->latitude) && std::isfinite(fix->longitude)) return fix;
  } catch (...) {
    // A failing location source is only the end of that source.
  }
  return std::nullopt;
}

std::optional<WeatherLocation> resolve_weather_location(std::optional<double> lat, std::optional<double> lon,
                                                        const std::optional<std::string>& city,
                                                        const WeatherSources& sources) {
  // Coordinates from the page win outright. They are not stored in `last_place`, so only
  // discovered places are remembered.
  if (lat && lon && std::isfinite(*lat) && std::isfinite(*lon)) return WeatherLocation{*lat, *lon, city.value_or("Local")};

  if (auto fix = geolocate_with_system(sources.location, sources.location_bound)) {
    WeatherLocation place{fix->latitude, fix->longitude, reverse_geocode_name(*fix, sources)};
    if (sources.last_place) sources.last_place->set(place);
    return place;
  }
  // The first IP service is asked at its root and the second at "/json/". The first reply that
  // yields a place ends the search and is remembered.
  for (const std::string& url : {sources.services.ip_geo_first + "/", sources.services.ip_geo_second + "/json/"}) {
    if (auto place = ip_place(sources.fetch(url))) {
      if (sources.last_place) sources.last_place->set(*place);
      return place;
    }
  }
  // This is the last resort: the place found on an earlier call. If nothing was ever found, or
  // there is no slot, the result is nullopt.
  return sources.last_place ? sources.last_place->get() : std::nullopt;
}

WeatherReport build_weather_report(const WeatherLocation& place, const WeatherSources& sources) {
  // Both requests always go out, one after the other; a missing forecast still asks for the air.
  auto forecast = sources.fetch(forecast_url(sources.services.forecast, place.latitude, place.longitude));
  auto air = sources.fetch(air_quality_url(sources.services.air_quality, place.latitude, place.longitude));
  return weather_report_from_replies(forecast, air, place.name);
}

WeatherReport fetch_weather_body(std::optional<double> lat, std::optional<double> lon,
                                 const std::optional<std::string>& city, const WeatherSources& sources) {
  auto place = resolve_weather_location(lat, lon, city, sources);
  // This report has no rows and no values, only the "Location unavailable" error.
  if (!place) return unavailable_weather(kLocationUnavailable);
  return build_weather_report(*place, sources);
}

}  // namespace quorvel

// fetch_weather: runs on the blocking pool, so the location fix and the requests wait there.
#include "app/commands/weather.hpp"

#include "weather/weather.hpp"

namespace quorvel {

CommandResult cmd_fetch_weather(const CommandArgs& args, CommandContext& ctx) {
  const std::optional<double> lat = args.opt_number("lat");
  const std::optional<double> lon = args.opt_number("lon");
  const std::optional<std::string> city = args.opt_text("city");
  const HttpClient& client = weather_http_client();
  WeatherSources sources;
  sources.fetch = [&client](const std::string& url) { return fetch_weather_json(client, url); };
  sources.services = WeatherServices::from_environment();
  sources.location = ctx.ports.location.get();
  sources.last_place = &last_weather_location();
  return Reply::json(weather_report_json(fetch_weather_body(lat, lon, city, sources)));
}

}  // namespace quorvel

// Replies of the web services, as a misbehaving or hostile server could send them. The first byte
// picks the service; the rest is the reply body (for weather, split into the replies of one call).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/json_read.hpp"
#include "common/semver.hpp"
#include "common/url.hpp"
#include "fx/rates.hpp"
#include "shelf/model_hub.hpp"
#include "update/update.hpp"
#include "weather/report.hpp"
#include "weather/weather.hpp"

namespace {

using namespace quorvel;

// Splits `body` at "\n--\n" into at most `n` parts; missing parts are absent replies.
std::vector<std::optional<std::string>> parts(std::string_view body, std::size_t n) {
  std::vector<std::optional<std::string>> out;
  while (out.size() + 1 < n) {
    const auto cut = body.find("\n--\n");
    if (cut == std::string_view::npos) break;
    out.emplace_back(std::string(body.substr(0, cut)));
    body.remove_prefix(cut + 4);
  }
  out.emplace_back(std::string(body));
  out.resize(n);
  return out;
}

// A system location service that always has a fix, so the reverse geocoding reply is read.
class FixedLocation final : public LocationService {
 public:
  std::optional<GeoPosition> current_position(std::chrono::milliseconds) override { return GeoPosition{51.5, -0.1}; }
};

// The replies in the order the command asks for them: with a system fix, reverse geocoding,
// forecast, air quality; without, IP service 1, IP service 2, forecast, air quality.
void weather(std::string_view body, bool system_fix) {
  auto replies = parts(body, 4);
  std::size_t next = 0;
  WeatherSources sources;
  sources.services = {"https://f.test", "https://a.test", "https://g.test", "https://i1.test", "https://i2.test"};
  sources.fetch = [&](const std::string&) -> std::optional<JsonIn> {
    if (next >= replies.size()) return std::nullopt;
    const auto& reply = replies[next++];
    return reply ? parse_json(*reply) : std::nullopt;
  };
  LastPlace last;
  sources.last_place = &last;
  FixedLocation fix;
  if (system_fix) sources.location = &fix;
  const WeatherReport report = fetch_weather_body(std::nullopt, std::nullopt, std::nullopt, sources);
  (void)dump_compact(weather_report_json(report));
}

void forecast(std::string_view body) {
  auto replies = parts(body, 2);
  auto parsed = [](const std::optional<std::string>& text) { return text ? parse_json(*text) : std::nullopt; };
  const WeatherReport report = weather_report_from_replies(parsed(replies[0]), parsed(replies[1]), "Here");
  (void)dump_compact(weather_report_json(report));
}

void rates(std::string_view body) {
  if (auto report = read_rates_reply(body)) {
    for (const auto& rate : report->rates)
      if (!(rate.per_usd > 0)) __builtin_trap();
    (void)dump_compact(rates_report_json(*report));
  }
}

void update(std::string_view body) {
  static const Url base = *parse_url("https://updates.test/quorvel/");
  const UpdateInfo info = evaluate_update_manifest(200, body, base);
  // An offered download is always an accepted https address on the update host's own origin.
  if (info.available && !accepted_download_url(info.url, base)) __builtin_trap();
  (void)dump_compact(update_info_json(info));
  if (auto version = parse_update_version(body)) (void)version->to_string();
}

void model_hub(std::string_view body) {
  auto fields = parts(body, 4);
  (void)probe_content_type(fields[0]);
  (void)probe_content_length(fields[1]);
  if (auto range = probe_content_range(fields[2]))
    for (char c : *range)
      if (static_cast<unsigned char>(c) < 0x20 && c != '\t') __builtin_trap();
  if (fields[3]) {
    const ModelHubHosts hosts = model_hub_hosts();
    if (auto url = allowed_model_url(*fields[3], hosts); url && url->scheme != "https") __builtin_trap();
    (void)is_valid_model_range(*fields[3]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0: weather(body, false); break;
    case 5: weather(body, true); break;
    case 1: forecast(body); break;
    case 2: rates(body); break;
    case 3: update(body); break;
    default: model_hub(body); break;
  }
  return 0;
}

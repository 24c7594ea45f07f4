// fetch_weather against loopback stand-ins for every weather service, with a fake location port.
#include "weather/weather.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/commands/weather.hpp"
#include "common/files.hpp"
#include "support/https_server.hpp"

namespace quorvel {
namespace {

using testing::RecordedRequest;
using testing::ScopedEnv;
using testing::ScopedTestCa;
using testing::TestResponse;
using testing::TestServer;

// Returns the fixture's text, or an empty body if the file cannot be read.
std::string fixture_text(const char* name) {
  return read_file(testing::fixture_path(std::string("weather/") + name)).value_or("");
}

// A LocationService for tests: Fix returns the stored position, Nothing returns no fix, and Throws
// raises runtime_error, so the caller must catch it and move on. Every call is counted and its
// bound recorded, in atomics that the test reads afterwards.
class FakeLocation final : public LocationService {
 public:
  enum class Mode { Fix, Nothing, Throws };
  explicit FakeLocation(Mode mode, GeoPosition fix = {}) : mode_(mode), fix_(fix) {}
  std::optional<GeoPosition> current_position(std::chrono::milliseconds bound) override {
    ++calls;
    last_bound = bound;
    if (mode_ == Mode::Throws) throw std::runtime_error("location service gone");
    return mode_ == Mode::Fix ? std::optional(fix_) : std::nullopt;
  }
  std::atomic<int> calls{0};
  // Zero until the first call.
  std::atomic<std::chrono::milliseconds> last_bound{};

 private:
  Mode mode_;
  GeoPosition fix_;
};

// One HTTPS server answers for every service. "/" and "/json/" are the first and second IP
// geolocation services, and both answer 503 by default, so IP lookup fails unless a test replaces
// the route. trust_ is declared first, so it is constructed before the server and client and
// destroyed after them.
class WeatherServicesTest : public ::testing::Test {
 protected:
  WeatherServicesTest() : server_(TestServer::start(TestServer::Scheme::Https)) {
    // The client is built once per test from the same options the program uses, and every fetch
    // shares it.
    auto built = HttpClient::create(weather_client_options());
    EXPECT_TRUE(built.has_value());
    client_ = std::make_unique<HttpClient>(*built);
    server_->on("/v1/forecast", TestResponse::json(fixture_text("forecast.json")));
    server_->on("/v1/air-quality", TestResponse::json(fixture_text("air_quality.json")));
    server_->on("/data/reverse-geocode-client", TestResponse::json(R"({"city":"Berlin","locality":"Mitte"})"));
    server_->on("/", TestResponse::text("down", 503));
    server_->on("/json/", TestResponse::text("down", 503));
  }

  // All five service bases point at the one server. The fetch lambda holds a raw pointer to the
  // fixture's client, so the sources must not outlive the fixture. last_place_ persists across
  // fetches within a test, so a place stored by one fetch is seen by the next.
  WeatherSources sources(LocationService* location) {
    WeatherSources s;
    const HttpClient* client = client_.get();
    s.fetch = [client](const std::string& url) { return fetch_weather_json(*client, url); };
    const std::string base = server_->base_url();
    s.services = {base, base, base, base, base};
    s.location = location;
    s.last_place = &last_place_;
    return s;
  }

  // A null location means no system location source. A city is passed only when given.
  WeatherReport fetch(LocationService* location, std::optional<double> lat = {}, std::optional<double> lon = {},
                      std::optional<std::string> city = {}) {
    return fetch_weather_body(lat, lon, city, sources(location));
  }

  ScopedTestCa trust_;
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<HttpClient> client_;
  LastPlace last_place_;
};

// When the page sends both coordinates, they are used rounded to four decimals, the location
// service is never called, and nothing is stored as the last place.
TEST_F(WeatherServicesTest, PageCoordinatesAreUsedAsSentAndNeverStored) {
  FakeLocation location(FakeLocation::Mode::Fix, {1, 2});
  WeatherReport r = fetch(&location, -33.86882, 151.20929, "");
  ASSERT_TRUE(r.available);
  EXPECT_EQ(r.location, "");  // an empty city stays empty
  EXPECT_EQ(r.aqi, 42.0);
  EXPECT_EQ(location.calls, 0);
  EXPECT_FALSE(last_place_.get().has_value());

  auto forecast = server_->requests_to("/v1/forecast");
  ASSERT_EQ(forecast.size(), 1u);
  EXPECT_EQ(forecast[0].query,
            "latitude=-33.8688&longitude=151.2093&current=temperature_2m,weather_code,relative_humidity_2m,"
            "apparent_temperature,precipitation,wind_speed_10m&hourly=temperature_2m,weather_code&daily=weather_code,"
            "temperature_2m_max,temperature_2m_min&timezone=auto&forecast_days=8");
  EXPECT_EQ(forecast[0].header("User-Agent"), "Quorvel/0.1 (+https://quorvel.app)");
  auto air = server_->requests_to("/v1/air-quality");
  ASSERT_EQ(air.size(), 1u);
  EXPECT_EQ(air[0].query, "latitude=-33.8688&longitude=151.2093&current=us_aqi");

  // Without a city, the place is named "Local".
  EXPECT_EQ(fetch(nullptr, 1, 2).location, "Local");  // no city sent
}

// The air-quality request is still made once even though the forecast fails. The report stays
// unavailable with no location, and the city it was sent is dropped.
TEST_F(WeatherServicesTest, ForecastDownStillAsksForTheAir) {
  server_->on("/v1/forecast", TestResponse::text("busy", 503));
  WeatherReport r = fetch(nullptr, 10, 20, "X");
  EXPECT_FALSE(r.available);
  EXPECT_EQ(r.error, "Weather unavailable");
  EXPECT_EQ(r.location, std::nullopt);
  EXPECT_EQ(server_->requests_to("/v1/air-quality").size(), 1u);
}

// Three kinds of air failure (an HTTP error, a body that does not parse, no us_aqi) each clear
// only aqi and leave the forecast fields intact.
TEST_F(WeatherServicesTest, AirQualityDownLeavesOnlyAqiEmpty) {
  for (TestResponse air : {TestResponse::text("oops", 500), TestResponse::json("not json"),
                           TestResponse::json(R"({"current":{}})")}) {
    server_->on("/v1/air-quality", air);
    WeatherReport r = fetch(nullptr, 10, 20, "X");
    EXPECT_TRUE(r.available);
    EXPECT_EQ(r.aqi, std::nullopt);
    EXPECT_EQ(r.temperature, 8.4);
    EXPECT_EQ(r.hourly.size(), 12u);
  }
}

// With only one coordinate the page's position and city are ignored, and the system fix is used. A
// blank city is skipped, and the locality is taken untrimmed, so principalSubdivision is not
// reached. The geocoding query rounds to five decimals (52.520008 becomes 52.52001), while the
// forecast rounds to four (52.5200).
TEST_F(WeatherServicesTest, SystemFixIsNamedByReverseGeocodingAndStored) {
  server_->on("/data/reverse-geocode-client", TestResponse::json(R"({"city":"  ","locality":" Mitte ","principalSubdivision":"Berlin"})"));
  FakeLocation location(FakeLocation::Mode::Fix, {52.520008, -13.404954});
  WeatherReport r = fetch(&location, 52.0, std::nullopt, "Ignored");  // one coordinate: not used
  ASSERT_TRUE(r.available);
  EXPECT_EQ(r.location, " Mitte ");
  auto geocode = server_->requests_to("/data/reverse-geocode-client");
  ASSERT_EQ(geocode.size(), 1u);
  EXPECT_EQ(geocode[0].query, "latitude=52.52001&longitude=-13.40495&localityLanguage=en");
  EXPECT_EQ(server_->requests_to("/v1/forecast").at(0).query.substr(0, 38), "latitude=52.5200&longitude=-13.4050&cu");
  ASSERT_TRUE(last_place_.get().has_value());
  EXPECT_EQ(last_place_.get()->name, " Mitte ");
  EXPECT_TRUE(server_->requests_to("/").empty());  // IP services not asked
}

// Geocoding failure still stores the fix, named "Local".
TEST_F(WeatherServicesTest, ReverseGeocodingFailureNamesThePlaceLocal) {
  server_->on("/data/reverse-geocode-client", TestResponse::text("no", 500));
  FakeLocation location(FakeLocation::Mode::Fix, {1.5, 2.5});
  WeatherReport r = fetch(&location);
  EXPECT_EQ(r.location, "Local");
  ASSERT_TRUE(last_place_.get().has_value());
  EXPECT_EQ(last_place_.get()->latitude, 1.5);
}

// A reply whose success is false is refused, while the string "yes" is not refused. The first
// service is asked with no query string.
TEST_F(WeatherServicesTest, DeniedLocationFallsToTheSecondIpService) {
  server_->on("/", TestResponse::json(R"({"success":false,"latitude":1,"longitude":2,"city":"Wrong"})"));
  server_->on("/json/", TestResponse::json(R"({"latitude":48,"longitude":2.35,"city":"Paris","success":"yes"})"));
  FakeLocation denied(FakeLocation::Mode::Nothing);
  WeatherReport r = fetch(&denied);
  ASSERT_TRUE(r.available);
  EXPECT_EQ(r.location, "Paris");
  EXPECT_EQ(denied.calls, 1);
  auto first = server_->requests_to("/");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_FALSE(first[0].has_query);
  EXPECT_EQ(server_->requests_to("/json/").size(), 1u);
  EXPECT_EQ(server_->requests_to("/v1/forecast").at(0).query.substr(0, 36), "latitude=48.0000&longitude=2.3500&cu");
  ASSERT_TRUE(last_place_.get().has_value());
  EXPECT_EQ(last_place_.get()->name, "Paris");
}

// Each refused body (error true, a string latitude, a missing longitude, an array) passes the
// lookup to the second service. There the blank city gives way to the locality "Town".
TEST_F(WeatherServicesTest, IpRepliesThatAreRefused) {
  FakeLocation throws(FakeLocation::Mode::Throws);  // a failing source is only skipped
  const char* refused[] = {
      R"({"error":true,"latitude":1,"longitude":2})",
      R"({"latitude":"48.1","longitude":2})",
      R"({"latitude":48.1})",
      R"([48.1, 2])",
  };
  for (const char* body : refused) {
    server_->on("/", TestResponse::json(body));
    server_->on("/json/", TestResponse::json(R"({"latitude":5,"longitude":6,"city":" ","locality":"Town"})"));
    WeatherReport r = fetch(&throws);
    EXPECT_EQ(r.location, "Town") << body;
  }
  // error false is accepted, and with no city or locality the place is "Local".
  server_->on("/json/", TestResponse::json(R"({"latitude":5,"longitude":6,"error":false})"));
  EXPECT_EQ(fetch(&throws).location, "Local");
}

// A denied location, both IP services failing and no stored place give "Location unavailable"
// without asking for a forecast. Once a place is stored, it is used with its name.
TEST_F(WeatherServicesTest, LastPlaceIsReusedWhenEverySourceFails) {
  FakeLocation denied(FakeLocation::Mode::Nothing);
  WeatherReport none = fetch(&denied);
  EXPECT_FALSE(none.available);
  EXPECT_EQ(none.error, "Location unavailable");
  EXPECT_TRUE(server_->requests_to("/v1/forecast").empty());

  last_place_.set({40.4, -3.7, "Madrid"});
  WeatherReport again = fetch(&denied);
  ASSERT_TRUE(again.available);
  EXPECT_EQ(again.location, "Madrid");
  EXPECT_EQ(server_->requests_to("/v1/forecast").at(0).query.substr(0, 36), "latitude=40.4000&longitude=-3.7000&c");
}

// The command as the page calls it: arguments decoded, the process-wide client, the services
// named by the environment.
TEST_F(WeatherServicesTest, CommandAnswersTheReportJson) {
  // Only the forecast and air-quality addresses are set, since the page's coordinates and city
  // make the other services unnecessary.
  const std::string base = server_->base_url();
  ScopedEnv forecast("QUORVEL_FORECAST_URL", base.c_str());
  ScopedEnv air("QUORVEL_AIR_QUALITY_URL", base.c_str());
  auto [sender, receiver] = MediaChannel::make();
  Shared shared(sender, std::chrono::steady_clock::now());
  Ports ports;
  CommandContext ctx{shared, ports};

  JsonIn args = {{"lat", 1.0}, {"lon", 2.0}, {"city", "Here"}};
  auto reply = cmd_fetch_weather(CommandArgs("fetch_weather", &args), ctx);
  ASSERT_TRUE(reply.has_value());
  auto parsed = JsonIn::parse(reply->body);
  EXPECT_EQ(parsed["available"], true);
  EXPECT_EQ(parsed["location"], "Here");
  EXPECT_EQ(parsed["hourly"][0]["label"], "Now");

  // A latitude sent as a string makes the command throw ArgError instead of answering a report.
  JsonIn bad = {{"lat", "1.0"}, {"lon", 2.0}};
  EXPECT_THROW(cmd_fetch_weather(CommandArgs("fetch_weather", &bad), ctx), ArgError);
}

// Without the page's coordinates the command asks the system for a position fix and waits for it
// 8 s at most, any access prompt included, before it turns to IP geolocation.
TEST_F(WeatherServicesTest, CommandWaitsEightSecondsForThePositionFix) {
  // Every service address comes from the environment. The ScopedEnv objects live until the test
  // ends, and each restores its variable when destroyed.
  const std::string base = server_->base_url();
  std::vector<std::unique_ptr<ScopedEnv>> services;
  for (const char* name : {"QUORVEL_FORECAST_URL", "QUORVEL_AIR_QUALITY_URL", "QUORVEL_GEOCODE_URL",
                           "QUORVEL_IPGEO1_URL", "QUORVEL_IPGEO2_URL"})
    services.push_back(std::make_unique<ScopedEnv>(name, base.c_str()));
  auto [sender, receiver] = MediaChannel::make();
  Shared shared(sender, std::chrono::steady_clock::now());
  Ports ports;
  // The location port is shared with Ports, so the test can read the calls and the bound
  // afterwards. The reverse-geocoding route names the fix "Berlin".
  auto location = std::make_shared<FakeLocation>(FakeLocation::Mode::Fix, GeoPosition{52.52, 13.405});
  ports.location = location;
  CommandContext ctx{shared, ports};

  JsonIn none = JsonIn::object();
  auto reply = cmd_fetch_weather(CommandArgs("fetch_weather", &none), ctx);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(JsonIn::parse(reply->body)["location"], "Berlin");
  EXPECT_EQ(location->calls, 1);
  EXPECT_EQ(location->last_bound.load(), std::chrono::milliseconds(8000));
}

}  // namespace
}  // namespace quorvel

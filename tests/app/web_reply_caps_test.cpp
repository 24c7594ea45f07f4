// Every web service the host asks refuses a reply longer than its cap with the command's own
// failure, and stops reading a reply that never ends instead of buffering it until its time limit.
// The requests go through clients built from each service's own options with a longer time limit:
// the caps are what is tested, and a TLS exchange under a sanitizer on a busy machine can take
// longer than the services' 8 s.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>

#include "common/clock.hpp"
#include "fx/rates.hpp"
#include "lyrics/lyrics.hpp"
#include "support/https_server.hpp"
#include "tokens/usage_fetch.hpp"
#include "update/update.hpp"
#include "weather/weather.hpp"

namespace quorvel {
namespace {

using testing::ScopedEnv;
using testing::ScopedTestCa;
using testing::TestResponse;
using testing::TestServer;

// A service's client options with a time limit no busy machine reaches.
HttpClientOptions unhurried(HttpClientOptions options) {
  options.total_timeout = std::chrono::minutes(2);
  return options;
}

HttpClient client_from(const HttpClientOptions& options) {
  auto client = HttpClient::create(unhurried(options));
  if (!client) throw std::runtime_error("no HTTP client: " + client.error());
  return std::move(*client);
}

struct Service {
  const char* name;
  const char* path;
  std::string good_reply;  // a reply the service takes as success
  std::size_t cap;
  // Asks the service at `base` through the command's own road; true when it took the reply.
  std::function<bool(const std::string& base)> succeeds;
};

std::vector<Service> services() {
  static int lyrics_calls = 0;  // each lookup a new track, so the one-entry cache never answers
  return {
      {"weather", "/v1/forecast", R"({"current":{"time":"2025-03-01T14:00","temperature_2m":3.5}})", kWeatherReplyCap,
       [](const std::string& base) {
         WeatherSources sources;
         sources.fetch = [](const std::string& url) {
           return fetch_weather_json(client_from(weather_client_options()), url);
         };
         sources.services = {base, base, base, base, base};
         return fetch_weather_body(52.5, 13.4, "Berlin", sources).available;
       }},
      {"rates", "/v1/latest", R"({"date":"2025-03-01","rates":{"EUR":0.92}})", kRatesReplyCap,
       [](const std::string& base) {
         RatesCache cache;
         return exchange_rates(cache, system_clock(), base, [] {
                  return HttpClient::create(unhurried(rates_client_options()));
                }).ok;
       }},
      {"update", "/update.json", "", kUpdateManifestCap,
       [](const std::string& base) { return check_update(base, client_from(update_client_options())).available; }},
      {"lyrics", "/api/get", R"({"plainLyrics":"la la"})", kLyricsReplyCap,
       [](const std::string& base) {
         ScopedEnv url("QUORVEL_LYRICS_URL", base.c_str());
         const std::string title = "Song " + std::to_string(++lyrics_calls);
         return fetch_track_lyrics(title, "Artist", "Album", std::nullopt, unhurried(lyrics_client_options())).ok;
       }},
      {"cursor usage", "/auth/usage", R"({"gpt-4":{"numRequests":3}})", kUsageReplyCap,
       [](const std::string& base) {
         const HttpClient client = client_from(tokens_client_options(*parse_url(base)));
         return fetch_usage_json(client, base, {"GET", "/auth/usage", {{"Accept", "application/json"}}, {}})
             .has_value();
       }},
  };
}

class WebReplyCaps : public ::testing::Test {
 protected:
  WebReplyCaps() : server_(TestServer::start(TestServer::Scheme::Https)) {}
  // The update manifest must name a download on the server's own origin.
  std::string good_reply(const Service& s) const {
    if (!s.good_reply.empty()) return s.good_reply;
    return R"({"version":"0.2.0","url":")" + server_->base_url() + R"(/download/q.deb"})";
  }

  ScopedTestCa trust_;  // before any client is built
  std::unique_ptr<TestServer> server_;
};

TEST_F(WebReplyCaps, AReplyLongerThanTheCapIsTheCommandsFailure) {
  for (const Service& s : services()) {
    const std::string good = good_reply(s);
    server_->on(s.path, TestResponse::json(good));
    EXPECT_TRUE(s.succeeds(server_->base_url())) << s.name << " takes a reply of real size";
    // The same answer padded with white space, still valid JSON, one byte over the cap.
    server_->on(s.path, TestResponse::json(good + std::string(s.cap + 1 - good.size(), ' ')));
    EXPECT_FALSE(s.succeeds(server_->base_url())) << s.name;
  }
}

TEST_F(WebReplyCaps, AReplyWithoutEndIsCutAtTheCap) {
  for (const Service& s : services()) {
    server_->on(s.path, TestResponse::without_end(good_reply(s)));
    const std::uint64_t before = server_->endless_bytes_sent();
    EXPECT_FALSE(s.succeeds(server_->base_url())) << s.name;
    // What the server got into the socket: the cap, plus what the kernel's buffers took in
    // before the client hung up. Without a cap the client would read on for its two minutes.
    EXPECT_LT(server_->endless_bytes_sent() - before, s.cap + (32u << 20)) << s.name;
  }
}

}  // namespace
}  // namespace quorvel

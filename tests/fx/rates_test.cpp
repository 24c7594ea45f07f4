// exchange_rates against a loopback rates service, with a hand-driven monotonic clock.
#include "fx/rates.hpp"

#include <gtest/gtest.h>

#include "support/https_server.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::ScopedTestCa;
using testing::TestResponse;
using testing::TestServer;

// Unix time is pinned at 0, and monotonic time is whatever `now` holds, so tests move time by hand
// to step across the cache's freshness limit.
class ManualClock final : public Clock {
 public:
  std::uint64_t unix_ms() const override { return 0; }
  std::chrono::steady_clock::time_point monotonic() const override { return now; }
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
};

// This is the default reply for /v1/latest and the source of the cached rates that the stale-path
// test expects back as "EUR=0.92 GBP=0.79 ".
constexpr const char* kGood = R"({"amount":1.0,"base":"USD","date":"2025-03-01","rates":{"EUR":0.92,"GBP":0.79}})";

// Flattens a report into "CODE=value " pairs in report order, so a whole list compares as one
// string; for example, EUR 0.92 and GBP 0.79 give "EUR=0.92 GBP=0.79 ".
std::string codes(const RatesReport& r) {
  std::string out;
  for (const auto& rate : r.rates) out += rate.code + "=" + format_f64(rate.per_usd) + " ";
  return out;
}

// Only numeric rates above zero survive, sorted by code (input ZAR, AUD, CHF comes out AUD, CHF,
// ZAR), and a non-string date becomes "". With no positive rate, empty or non-object rates, or a
// non-JSON body, there is no report at all.
TEST(RatesReply, KeepsOnlyNumbersAboveZeroInCodeOrder) {
  struct Row {
    const char* body;
    const char* rates;  // nullptr: the failure path
    const char* date;
  } rows[] = {
      {R"({"date":"2025-03-01","rates":{"EUR":0.92,"JPY":0,"GBP":-1}})", "EUR=0.92 ", "2025-03-01"},
      {R"({"rates":{"ZAR":18,"AUD":1.5,"EUR":"0.92","BRL":null,"CHF":0.88}})", "AUD=1.5 CHF=0.88 ZAR=18.0 ", ""},
      {R"({"date":20250301,"rates":{"XYZ":2}})", "XYZ=2.0 ", ""},  // whatever codes come are taken
      {R"({"date":"d","rates":{"EUR":0,"GBP":-2}})", nullptr, ""},
      {R"({"date":"d","rates":{}})", nullptr, ""},
      {R"({"date":"d","rates":[1,2]})", nullptr, ""},
      {R"({"message":"not found"})", nullptr, ""},
      {"<html>busy</html>", nullptr, ""},
      {"", nullptr, ""},
  };
  for (const auto& row : rows) {
    auto report = read_rates_reply(row.body);
    if (!row.rates) {
      EXPECT_FALSE(report.has_value()) << row.body;
      continue;
    }
    ASSERT_TRUE(report.has_value()) << row.body;
    EXPECT_TRUE(report->ok);
    EXPECT_EQ(codes(*report), row.rates) << row.body;
    EXPECT_EQ(report->date, row.date) << row.body;
  }
}

TEST(RatesReply, WrittenWithTheConvertersKeys) {
  RatesReport r{true, {{"EUR", 0.92}, {"JPY", 149.5}}, "2025-03-01"};
  EXPECT_EQ(dump_compact(rates_report_json(r)),
            R"({"ok":true,"rates":[{"code":"EUR","perUsd":0.92},{"code":"JPY","perUsd":149.5}],"date":"2025-03-01"})");
  EXPECT_EQ(dump_compact(rates_report_json(RatesReport{})), R"({"ok":false,"rates":[],"date":""})");
}

class RatesServiceTest : public ::testing::Test {
 protected:
  // Each fixture serves kGood on /v1/latest over HTTPS until a test registers a different response
  // for that route.
  RatesServiceTest() : server_(TestServer::start(TestServer::Scheme::Https)) {
    server_->on("/v1/latest", TestResponse::json(kGood));
  }
  // Every call shares one cache and clock, so later calls in a test see what earlier ones cached.
  RatesReport call() { return exchange_rates(cache_, clock_, server_->base_url()); }
  // Counts requests that reached the server, so answers served from the cache leave it unchanged.
  std::size_t requests() const { return server_->requests_to("/v1/latest").size(); }

  // Declared before server_, so it is constructed before the server and destroyed after it.
  ScopedTestCa trust_;
  std::unique_ptr<TestServer> server_;
  ManualClock clock_;
  RatesCache cache_;
};

TEST_F(RatesServiceTest, RequestShape) {
  EXPECT_TRUE(call().ok);
  auto seen = server_->requests_to("/v1/latest");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  // USD is the base, followed by a fixed list of 21 target codes in this exact order.
  EXPECT_EQ(seen[0].query, "from=USD&to=EUR,GBP,INR,JPY,CAD,AUD,CHF,CNY,SGD,HKD,NZD,KRW,THB,MXN,ZAR,SEK,TRY,BRL,PHP,MYR,IDR");
  EXPECT_EQ(seen[0].header("User-Agent"), "Quorvel/0.1");
}

// Six hours is 21,600,000 ms. At 21,599,999 ms the cached reply is served, and at exactly
// 21,600,000 ms a new request goes out, so an entry is fresh only while its age is strictly below
// the limit.
TEST_F(RatesServiceTest, CacheIsFreshForSixHours) {
  RatesReport first = call();
  ASSERT_TRUE(first.ok);
  server_->on("/v1/latest", TestResponse::json(R"({"date":"2025-03-02","rates":{"EUR":0.95}})"));

  clock_.now += 21599s + 999ms;  // still under six whole hours
  RatesReport cached = call();
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(cached.date, "2025-03-01");
  EXPECT_EQ(codes(cached), codes(first));

  clock_.now += 1ms;  // exactly 21,600 s
  RatesReport fresh = call();
  EXPECT_EQ(requests(), 2u);
  EXPECT_EQ(fresh.date, "2025-03-02");
  EXPECT_EQ(codes(fresh), "EUR=0.95 ");
}

// A 404 whose body parses is still accepted and cached, because only the body decides success.
TEST_F(RatesServiceTest, StatusIsNotExamined) {
  server_->on("/v1/latest", TestResponse::json(kGood, 404));
  EXPECT_TRUE(call().ok);
  EXPECT_TRUE(cache_.any().has_value());
}

// With nothing cached, a failure yields an empty not-ok report. Once good rates are cached, a
// failure 24 h later returns them, but they are stale, so each further call still sends a request.
TEST_F(RatesServiceTest, FailureServesTheLastGoodRatesOfAnyAge) {
  server_->on("/v1/latest", TestResponse::json(R"({"error":"boom"})", 500));
  RatesReport none = call();
  EXPECT_FALSE(none.ok);
  EXPECT_TRUE(none.rates.empty());
  EXPECT_EQ(none.date, "");
  EXPECT_FALSE(cache_.any().has_value());

  server_->on("/v1/latest", TestResponse::json(kGood));
  ASSERT_TRUE(call().ok);
  clock_.now += 24h;
  server_->on("/v1/latest", TestResponse::text("down", 503));
  RatesReport stale = call();
  EXPECT_TRUE(stale.ok);
  EXPECT_EQ(stale.date, "2025-03-01");
  EXPECT_EQ(codes(stale), "EUR=0.92 GBP=0.79 ");
  EXPECT_EQ(requests(), 3u);
  call();  // still stale: every call asks again
  EXPECT_EQ(requests(), 4u);
}

// An unreachable address and a client factory that fails both take the failure path with an empty
// cache, and neither reaches the test server.
TEST_F(RatesServiceTest, UnreachableServiceOrNoClientTakesTheFailurePath) {
  const std::string gone = "https://127.0.0.1:1";
  EXPECT_FALSE(exchange_rates(cache_, clock_, gone).ok);
  EXPECT_FALSE(exchange_rates(cache_, clock_, server_->base_url(), [] { return Result<HttpClient>(fail("no client")); }).ok);
  EXPECT_EQ(requests(), 0u);
}

}  // namespace
}  // namespace quorvel

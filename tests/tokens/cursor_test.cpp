// Cursor: its databases in a fixture home, its services on loopback HTTPS servers.
#include "tokens/cursor.hpp"

#include <gtest/gtest.h>

#include "common/json_read.hpp"
#include "support/https_server.hpp"
#include "support/temp_dir.hpp"
#include "token_fixtures.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace testing;

std::string meters_of(const std::vector<UsageMeter>& meters) {
  std::string out;
  for (const auto& m : meters) out += dump_compact(usage_meter_json(m)) + "\n";
  return out;
}

void expect_meter(const UsageMeter& m, const char* label, double used, std::optional<double> limit,
                  std::optional<double> remaining, std::optional<double> percent, const char* unit) {
  SCOPED_TRACE(label);
  EXPECT_EQ(m.label, label);
  EXPECT_NEAR(m.used, used, 1e-9);
  ASSERT_EQ(m.limit.has_value(), limit.has_value());
  if (limit) {
    EXPECT_NEAR(*m.limit, *limit, 1e-9);
  }
  ASSERT_EQ(m.remaining.has_value(), remaining.has_value());
  if (remaining) {
    EXPECT_NEAR(*m.remaining, *remaining, 1e-9);
  }
  ASSERT_EQ(m.used_percent.has_value(), percent.has_value());
  if (percent) {
    EXPECT_NEAR(*m.used_percent, *percent, 1e-9);
  }
  EXPECT_EQ(m.unit, unit);
}

TEST(CursorMeters, Buckets) {
  auto meter = [](const char* name, const char* value) { return cursor_bucket_meter(name, *parse_json(value)); };
  expect_meter(*meter("gpt-4", R"({"numRequests":42,"maxRequestUsage":500})"), "Premium requests", 42, 500.0, 458.0,
               8.4, "requests");
  expect_meter(*meter("planUsage", R"({"used":1234,"limit":2000})"), "Plan spend", 12.34, 20.0, 7.66, 61.7, "usd");
  expect_meter(*meter("usage_based_usd", R"({"used":40})"), "usage based usd", 40, std::nullopt, std::nullopt,
               std::nullopt, "usd");
  expect_meter(*meter("onDemandBilling", R"({"usdUsed":51,"usdLimit":50})"), "onDemandBilling", 0.51, 50.0, 49.49,
               1.02, "usd");
  expect_meter(*meter("gpt-3.5-turbo", R"({"num_requests":3,"limit":-1,"amountLimit":9})"), "gpt-3.5-turbo", 3,
               std::nullopt, std::nullopt, std::nullopt, "requests");
  expect_meter(*meter("x", R"({"limit":10})"), "x", 0, 10.0, 10.0, 0.0, "requests");
  EXPECT_FALSE(meter("gpt-4", R"({"numRequests":0})"));
  EXPECT_FALSE(meter("gpt-4", R"({"numRequests":0,"maxRequestUsage":0})"));
  EXPECT_FALSE(meter("gpt-4", R"(42)"));
}

TEST(CursorMeters, PlanPercentagesBeforeSpend) {
  auto b = *parse_json(
      R"({"autoPercentUsed":30,"apiPercentUsed":120,"totalPercentUsed":50,"planUsage":{"used":10,"limit":20}})");
  auto meters = cursor_plan_meters(b);
  ASSERT_EQ(meters.size(), 2u) << meters_of(meters);
  expect_meter(meters[0], "Cursor models", 30, 100.0, 70.0, 30.0, "percent");
  expect_meter(meters[1], "Other models", 120, 100.0, 0.0, 100.0, "percent");

  meters = cursor_plan_meters(*parse_json(R"({"totalPercentUsed":12.5,"plan":{"used":3}})"));
  ASSERT_EQ(meters.size(), 1u);
  expect_meter(meters[0], "Plan", 12.5, 100.0, 87.5, 12.5, "percent");

  meters = cursor_plan_meters(*parse_json(R"({"plan":{"used":1234,"limit":2000}})"));
  ASSERT_EQ(meters.size(), 1u);
  EXPECT_EQ(meters[0].label, "Plan spend");
  EXPECT_TRUE(cursor_plan_meters(*parse_json(R"({"autoPercentUsed":"30","planUsage":7})")).empty());
}

// {"sub":"user_01|x"} with padding removed, in the base64url alphabet.
constexpr const char* kToken = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1c2VyXzAxfHgifQ.sig";

TEST(CursorToken, UserIdAndCookieEncoding) {
  EXPECT_EQ(cursor_user_id(kToken), "user_01|x");
  EXPECT_EQ(cursor_user_id("only-one-segment"), std::nullopt);
  EXPECT_EQ(cursor_user_id("a.bm90IGpzb24.c"), std::nullopt);  // "not json"
  EXPECT_EQ(cursor_user_id("a.eyJzdWIiOjV9.c"), std::nullopt);  // {"sub":5}
  EXPECT_EQ(percent_encode("user_01|x::a.b-c~d e/é"), "user_01%7Cx%3A%3Aa.b-c~d%20e%2F%C3%A9");
}

class CursorTest : public ::testing::Test {
 protected:
  CursorTest()
      : api_(TestServer::start(TestServer::Scheme::Https)), web_(TestServer::start(TestServer::Scheme::Https)) {
    sources_.home = dir_.path();
    sources_.cursor_app_data = dir_.path() / ".config";
    sources_.cursor_api_url = api_->base_url();
    sources_.cursor_web_url = web_->base_url();
    sources_.now_ms = kNowMs;
  }
  fs::path tracking() const { return dir_.path() / ".cursor/ai-tracking/ai-code-tracking.db"; }
  fs::path state() const { return dir_.path() / ".config/Cursor/User/globalStorage/state.vscdb"; }
  void state_items(const std::string& inserts) {
    make_db(state(), "CREATE TABLE ItemTable(key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);" + inserts);
  }
  void signed_in() {
    state_items("INSERT INTO ItemTable VALUES ('cursorAuth/stripeMembershipType','pro'),"
                "('cursorAuth/accessToken','" + std::string(kToken) + "');");
  }
  std::size_t request_count() const { return api_->requests().size() + web_->requests().size(); }

  ScopedTestCa trust_;
  TempDir dir_;
  std::unique_ptr<TestServer> api_;
  std::unique_ptr<TestServer> web_;
  TokenSources sources_;
};

TEST_F(CursorTest, AbsentWithoutEitherDatabase) {
  ProviderUsage p = read_cursor_usage(sources_);
  EXPECT_FALSE(p.present);
  EXPECT_EQ(p.note, "Cursor isn't signed in on this PC. Open Cursor once, then reopen Tokens.");
  EXPECT_EQ(request_count(), 0u);
}

TEST_F(CursorTest, LocalEditsByModelAndDayWithoutSignIn) {
  make_db(tracking(),
          "CREATE TABLE ai_code_hashes(hash TEXT, model TEXT, timestamp INTEGER);"
          "INSERT INTO ai_code_hashes VALUES ('a','gpt-5',1700000000),('b','gpt-5',1600000000),"
          "('c','claude',1700000000000),('d',NULL,1700000000),('e','fast',NULL);");
  ProviderUsage p = read_cursor_usage(sources_);
  EXPECT_TRUE(p.present);
  EXPECT_EQ(p.metric, "requests");
  EXPECT_EQ(p.requests, 5u);
  ASSERT_EQ(p.models.size(), 3u);  // "default" is counted but never listed
  EXPECT_EQ(p.models[0].name, "gpt-5");
  EXPECT_EQ(p.models[0].tokens, 2u);
  ASSERT_EQ(p.days.size(), 1u);  // seconds and milliseconds land on the same day
  EXPECT_EQ(p.days[0].day, "2023-11-14");
  EXPECT_EQ(p.days[0].tokens, 4u);
  EXPECT_EQ(p.plan, std::nullopt);
  EXPECT_EQ(p.note, "Local edit activity. Plan remaining loads from your Cursor account.");
  EXPECT_EQ(request_count(), 0u);

  state_items("INSERT INTO ItemTable VALUES ('cursorAuth/stripeMembershipType','pro_plus'),"
              "('cursorAuth/accessToken','');");
  p = read_cursor_usage(sources_);
  EXPECT_EQ(p.plan, "Pro+");
  EXPECT_EQ(p.note, "Sign in to Cursor to see remaining plan usage.");
  EXPECT_EQ(request_count(), 0u);
}

TEST_F(CursorTest, StateValuesMustBeNonEmptyText) {
  state_items("INSERT INTO ItemTable VALUES ('t',X'6869'),('e',''),('n',NULL),('ok','v');");
  ReadOnlyDb db = open_db_read_only(state());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(state_db_value(db.get(), "ok"), "v");
  for (const char* key : {"t", "e", "n", "missing", "x' OR '1'='1"})
    EXPECT_EQ(state_db_value(db.get(), key), std::nullopt) << key;
}

TEST_F(CursorTest, SignedInAsksEachServiceWithItsOwnCredentialOnly) {
  signed_in();
  api_->on("/auth/usage", TestResponse::json(
                              R"({"gpt-4":{"numRequests":1},"gpt-3.5-turbo":{"numRequests":7},"startOfMonth":"2025-03-01"})"));
  api_->on("/aiserver.v1.DashboardService/GetCurrentPeriodUsage",
           TestResponse::json(R"({"autoPercentUsed":30,"apiPercentUsed":120,"gpt-4":{"numRequests":42,"maxRequestUsage":500}})"));
  web_->on("/api/usage-summary", TestResponse::json(R"({"individualUsage":{"plan":{"totalPercentUsed":10}}})"));

  ProviderUsage p = read_cursor_usage(sources_);
  EXPECT_EQ(p.plan, "Pro");
  EXPECT_EQ(p.note, std::nullopt);
  ASSERT_EQ(p.meters.size(), 5u) << meters_of(p.meters);
  expect_meter(p.meters[0], "Cursor models", 30, 100.0, 70.0, 30.0, "percent");
  expect_meter(p.meters[1], "Other models", 120, 100.0, 0.0, 100.0, "percent");
  expect_meter(p.meters[2], "Premium requests", 42, 500.0, 458.0, 8.4, "requests");
  expect_meter(p.meters[3], "gpt-3.5-turbo", 7, std::nullopt, std::nullopt, std::nullopt, "requests");
  expect_meter(p.meters[4], "Plan", 10, 100.0, 90.0, 10.0, "percent");

  const auto api = api_->requests();
  ASSERT_EQ(api.size(), 2u);
  EXPECT_EQ(api[0].method, "GET");
  EXPECT_EQ(api[0].path, "/auth/usage");
  EXPECT_EQ(api[0].header("Accept"), "application/json");
  EXPECT_EQ(api[1].method, "POST");
  EXPECT_EQ(api[1].path, "/aiserver.v1.DashboardService/GetCurrentPeriodUsage");
  EXPECT_EQ(api[1].body, "{}");
  EXPECT_EQ(api[1].header("Content-Type"), "application/json");
  EXPECT_EQ(api[1].header("Connect-Protocol-Version"), "1");
  for (const auto& r : api) {
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kToken);
    EXPECT_EQ(r.header("User-Agent"), "Quorvel/0.1");
    EXPECT_EQ(r.header("Cookie"), std::nullopt);
  }
  const auto web = web_->requests();
  ASSERT_EQ(web.size(), 1u);
  EXPECT_EQ(web[0].method, "GET");
  EXPECT_EQ(web[0].path, "/api/usage-summary");
  EXPECT_EQ(web[0].header("Accept"), "application/json");
  // The test server hands header values over percent-decoded; the encoding itself is checked above.
  EXPECT_EQ(web[0].header("Cookie"), std::string("WorkosCursorSessionToken=user_01|x::") + kToken);
  EXPECT_EQ(web[0].header("Authorization"), std::nullopt);
}

TEST_F(CursorTest, FailedRepliesLeaveTheLocalNote) {
  signed_in();
  make_db(tracking(), "CREATE TABLE ai_code_hashes(model TEXT, timestamp INTEGER); INSERT INTO ai_code_hashes VALUES ('m',1);");
  api_->on("/auth/usage", TestResponse::text("<html>", 200));
  api_->on("/aiserver.v1.DashboardService/GetCurrentPeriodUsage", TestResponse::json(R"({"autoPercentUsed":5})", 500));
  // The website has no handler: 404.
  ProviderUsage p = read_cursor_usage(sources_);
  EXPECT_TRUE(p.meters.empty());
  EXPECT_EQ(p.note, "Local edit activity. Plan remaining loads from your Cursor account.");
  EXPECT_EQ(p.requests, 1u);
  EXPECT_EQ(request_count(), 3u);
}

TEST_F(CursorTest, TokenNeverFollowsARedirectToAnotherHost) {
  signed_in();
  web_->on("/stolen", TestResponse::json(R"({"gpt-4":{"numRequests":9}})"));
  api_->on("/auth/usage", TestResponse::redirect(web_->base_url() + "/stolen"));
  api_->on("/aiserver.v1.DashboardService/GetCurrentPeriodUsage", TestResponse::redirect(web_->base_url() + "/stolen", 307));
  ProviderUsage p = read_cursor_usage(sources_);
  EXPECT_TRUE(web_->requests_to("/stolen").empty());
  EXPECT_TRUE(p.meters.empty());
}

TEST_F(CursorTest, NoCredentialOverPlainHttp) {
  signed_in();
  auto plain = TestServer::start(TestServer::Scheme::Http);
  sources_.cursor_api_url = plain->base_url();
  sources_.cursor_web_url = plain->base_url();
  (void)read_cursor_usage(sources_);
  EXPECT_TRUE(plain->requests().empty());
}

}  // namespace
}  // namespace quorvel

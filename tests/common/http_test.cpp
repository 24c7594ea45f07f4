/*
 * Runs the HTTP client against a local test server, plain or HTTPS, and checks both what each
 * request puts on the wire and what each reply or failure reports back. Each test starts its own
 * server, registers a canned response for each path, sends through a client built by make_client
 * or HttpClient::plain, then reads the server's recorded requests to see what arrived. Failures
 * come back as values carrying an HttpError kind. An HTTP error status still counts as a reply,
 * not a failure. The trust bundle variable is changed only through scoped guards.
 */
#include "common/http.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/https_server.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::RecordedRequest;
using testing::ScopedEnv;
using testing::ScopedTestCa;
using testing::TestResponse;
using testing::TestServer;

// Builds a client from the options and reports creation's refusal text as a non-fatal failure. The
// result is then dereferenced, so this helper is meant only for options that are expected to be
// accepted.
HttpClient make_client(HttpClientOptions options = {}) {
  auto client = HttpClient::create(std::move(options));
  EXPECT_TRUE(client.has_value()) << client.error();
  return *client;
}

TEST(HttpClient, SendsHeadersAndReadsTheReply) {
  auto server = TestServer::start();
  TestResponse reply = TestResponse::json(R"({"ok":true})", 201);
  // Two spellings of one header name, so the lookup below can show that names match without regard
  // to case and that the first value is the one kept.
  reply.headers = {{"X-Thing", "first"}, {"x-thing", "second"}};
  server->on("/v1/data", reply);

  // Sets a user agent and a header for the whole client. The Range header given with the call is
  // added to them, and all three are checked on the server side.
  HttpClient client = make_client({.user_agent = "Quorvel/0.1", .headers = {{"Accept", "application/json"}}});
  // The query has an unsorted order and a comma, so the test can show that the URL reaches the
  // server unchanged.
  auto res = client.get(server->base_url() + "/v1/data?b=2&a=1,x", {{"Range", "bytes=0-9"}});
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->status, 201);
  EXPECT_TRUE(res->is_success());
  EXPECT_EQ(res->body, R"({"ok":true})");
  EXPECT_EQ(res->header("CONTENT-TYPE"), "application/json");
  EXPECT_EQ(res->header("X-THING"), "first");  // the first occurrence wins
  EXPECT_EQ(res->final_url, server->base_url() + "/v1/data?b=2&a=1,x");

  // requests_to returns what the server recorded for one path, which lets the test check the
  // client's sending side directly.
  auto seen = server->requests_to("/v1/data");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].query, "b=2&a=1,x");  // order and commas as written
  EXPECT_EQ(seen[0].header("user-agent"), "Quorvel/0.1");
  EXPECT_EQ(seen[0].header("accept"), "application/json");
  EXPECT_EQ(seen[0].header("range"), "bytes=0-9");
}

TEST(HttpClient, PlainClientSendsNoUserAgent) {
  auto server = TestServer::start();
  server->on("/update.json", TestResponse::json("{}"));
  // plain() takes no options. The test expects no User-Agent header at all, not an empty one.
  auto res = HttpClient::plain().get(server->base_url() + "/update.json");
  ASSERT_TRUE(res.has_value());
  EXPECT_FALSE(server->requests_to("/update.json").at(0).header("User-Agent").has_value());
}

TEST(HttpClient, ErrorStatusIsAReplyNotAnError) {
  auto server = TestServer::start();
  server->on("/gone", TestResponse::text("nope", 404));
  // A 404 arrives as a successful result with its status and body filled in; is_success is what
  // tells it apart from a good reply.
  auto res = make_client().get(server->base_url() + "/gone");
  ASSERT_TRUE(res.has_value());
  EXPECT_EQ(res->status, 404);
  EXPECT_FALSE(res->is_success());
  EXPECT_EQ(res->body, "nope");
}

TEST(HttpClient, PostsABody) {
  auto server = TestServer::start();
  server->on("/rpc", TestResponse::json("{}"));
  HttpRequest request{.method = "POST",
                      .url = server->base_url() + "/rpc",
                      .headers = {{"Content-Type", "application/json"}},
                      .body = "{}"};
  // send takes a complete request with method, headers and body, while get takes only a URL and
  // extra headers.
  ASSERT_TRUE(make_client().send(request).has_value());
  auto seen = server->requests_to("/rpc").at(0);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.body, "{}");
  EXPECT_EQ(seen.header("content-type"), "application/json");
}

TEST(HttpClient, HttpsTrustsTheExtraCaBundleOnly) {
  auto server = TestServer::start(TestServer::Scheme::Https);
  server->on("/x", TestResponse::text("secure"));
  {
    // With the extra bundle variable unset, the test server's certificate is not trusted and the
    // failed request reports NoReply. Once the test CA is trusted, the same request succeeds.
    ScopedEnv no_extra("QUORVEL_CA_BUNDLE", nullptr);
    auto res = make_client().get(server->base_url() + "/x");
    ASSERT_FALSE(res.has_value());
    EXPECT_EQ(res.error().kind, HttpError::Kind::NoReply);
  }
  ScopedTestCa trust;
  auto res = make_client().get(server->base_url() + "/x");
  ASSERT_TRUE(res.has_value()) << res.error().message;
  EXPECT_EQ(res->body, "secure");
}

TEST(HttpClient, UnreadableCaBundleFailsCreateButNotPlain) {
  testing::TempDir dir;
  // The variable points at a file that does not exist. create refuses, but plain() does not read
  // the bundle and still works.
  ScopedEnv missing("QUORVEL_CA_BUNDLE", (dir.path() / "absent.pem").c_str());
  EXPECT_FALSE(HttpClient::create({}).has_value());
  auto server = TestServer::start();
  server->on("/x", TestResponse::text("ok"));
  EXPECT_TRUE(HttpClient::plain().get(server->base_url() + "/x").has_value());
}

TEST(HttpClient, TotalTimeoutEndsAHangingRequest) {
  auto server = TestServer::start();
  // hang() never answers, so only the client's total timeout can end the call. timed_out separates
  // this case from other NoReply failures.
  server->on("/slow", TestResponse::hang());
  auto started = std::chrono::steady_clock::now();
  auto res = make_client({.total_timeout = 300ms}).get(server->base_url() + "/slow");
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, HttpError::Kind::NoReply);
  EXPECT_TRUE(res.error().timed_out);
  // This loose ceiling sits far above 300 ms, so it allows for a slow machine and still catches a
  // timeout that is never applied.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// A 4096-byte body against a 1000-byte cap, sent once with a declared length and once chunked,
// where the size is known only while reading. A body of exactly 1000 bytes still passes, so the
// cap includes its limit.
TEST(HttpClient, BodyCapAppliesWithAndWithoutALength) {
  auto server = TestServer::start();
  const std::string big(4096, 'x');
  server->on("/sized", TestResponse::text(big));
  TestResponse chunked = TestResponse::text(big);
  chunked.chunked = true;
  server->on("/chunked", chunked);
  server->on("/exact", TestResponse::text(std::string(1000, 'y')));

  HttpClient client = make_client({.max_body_bytes = 1000});
  for (const char* path : {"/sized", "/chunked"}) {
    auto res = client.get(server->base_url() + path);
    ASSERT_FALSE(res.has_value()) << path;
    EXPECT_EQ(res.error().kind, HttpError::Kind::BodyTooLarge) << path;
    // The error message has to name the cap.
    EXPECT_NE(res.error().message.find("1000"), std::string::npos);
  }
  auto exact = client.get(server->base_url() + "/exact");
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->body.size(), 1000u);
}

TEST(HttpClient, BodyCutAfterTheHeadersIsABodyFailure) {
  auto server = TestServer::start();
  TestResponse cut = TestResponse::text(std::string(5000, 'z'));
  // The server stops after 100 of the 5000 body bytes. The headers had already arrived, so the
  // error keeps status 200 and its kind is BodyFailed, not NoReply.
  cut.cut_after = 100;
  server->on("/cut", cut);
  auto res = make_client().get(server->base_url() + "/cut");
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, HttpError::Kind::BodyFailed);
  EXPECT_EQ(res.error().status, 200);
}

// Covers default following across a relative and an absolute Location, no following at all, a hop
// limit, a filter supplied by the caller, and a target that is not HTTP.
TEST(HttpClient, RedirectPolicies) {
  auto server = TestServer::start();
  const std::string base = server->base_url();
  server->on("/start", TestResponse::redirect("/middle"));
  server->on("/middle", TestResponse::redirect(base + "/end", 301));
  server->on("/end", TestResponse::text("done"));
  server->on("/loop", TestResponse::redirect("/loop"));
  // Points at the same server under the name localhost, so only the same_host filter below, which
  // looks for the numeric address, refuses it.
  server->on("/elsewhere", TestResponse::redirect("http://localhost:" + std::to_string(server->port()) + "/end"));
  server->on("/file", TestResponse::redirect("file:///etc/passwd"));

  auto followed = make_client().get(base + "/start");
  ASSERT_TRUE(followed.has_value()) << followed.error().message;
  EXPECT_EQ(followed->body, "done");
  EXPECT_EQ(followed->final_url, base + "/end");

  auto kept = make_client({.redirects = RedirectPolicy::none()}).get(base + "/start");
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(kept->header("location"), "/middle");

  // With a limit of 3 on the self-redirect, the client sends the first request plus three
  // redirected ones, four in all, before giving up.
  auto loop = make_client({.redirects = RedirectPolicy::follow_up_to(3)}).get(base + "/loop");
  ASSERT_FALSE(loop.has_value());
  EXPECT_EQ(loop.error().kind, HttpError::Kind::TooManyRedirects);
  EXPECT_EQ(server->requests_to("/loop").size(), 4u);

  // The filter sees each redirect target URL and accepts it only when the URL names 127.0.0.1. The
  // localhost target is therefore refused before any request to /end is sent.
  auto same_host = RedirectPolicy::follow_up_to(5, [](std::string_view url) { return url.find("//127.0.0.1:") != url.npos; });
  // Clears the records so that the earlier chain through /end cannot spoil the empty check below.
  server->clear_requests();
  auto refused = make_client({.redirects = same_host}).get(base + "/elsewhere");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, HttpError::Kind::RedirectRefused);
  EXPECT_TRUE(server->requests_to("/end").empty());

  // The default policy also refuses a redirect to a file URL.
  auto to_file = make_client().get(base + "/file");
  ASSERT_FALSE(to_file.has_value());
  EXPECT_EQ(to_file.error().kind, HttpError::Kind::RedirectRefused);
}

TEST(HttpClient, RefusesHeaderInjectionAndForeignSchemes) {
  auto server = TestServer::start();
  server->on("/x", TestResponse::text("ok"));
  HttpClient client = make_client();
  // A CR LF inside a header value, a space inside a header name, a non-HTTP scheme and an
  // unparsable URL each have to be refused before anything is sent.
  struct Case {
    std::string url;
    HttpHeaders headers;
  } cases[] = {
      {server->base_url() + "/x", {{"Range", "bytes=0-1\r\nX-Evil: 1"}}},
      {server->base_url() + "/x", {{"Bad Name", "v"}}},
      {"file:///etc/hostname", {}},
      {"not a url", {}},
  };
  for (const auto& c : cases) {
    auto res = client.get(c.url, c.headers);
    ASSERT_FALSE(res.has_value()) << c.url;
    EXPECT_EQ(res.error().kind, HttpError::Kind::InvalidRequest) << c.url;
  }
  // No request reached the server, which shows the refusals happen on the client's side.
  EXPECT_TRUE(server->requests().empty());
  // The same header check applies to the user agent when the client is created.
  EXPECT_FALSE(HttpClient::create({.user_agent = "Quorvel\r\nX-Evil: 1"}).has_value());
}

TEST(HttpClient, UnreachableHostIsNoReply) {
  // Uses the port of a server that has been stopped at the end of its scope. The 2 s limit keeps
  // the test short if the connection attempt does not fail at once.
  int port;
  {
    auto gone = TestServer::start();
    port = gone->port();
  }
  auto res = make_client({.total_timeout = 2s}).get("http://127.0.0.1:" + std::to_string(port) + "/");
  ASSERT_FALSE(res.has_value());
  EXPECT_EQ(res.error().kind, HttpError::Kind::NoReply);
}

TEST(HttpClient, OneClientServesManyThreads) {
  auto server = TestServer::start(TestServer::Scheme::Https);
  ScopedTestCa trust;
  // Each reply echoes the query, so a body that differs from the thread's own query would mean
  // answers were crossed between threads.
  server->on("/n", [](const RecordedRequest& r) { return TestResponse::text(r.query); });
  // A bound only: forty requests from eight threads under the sanitizers on a busy machine can take
  // far longer than the product's own limits; what is checked is that no answer gets mixed up.
  HttpClient client = make_client({.total_timeout = 120s});
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // t * 100 + i keeps every query distinct; for example, thread 3's fifth request sends 304.
        std::string q = std::to_string(t * 100 + i);
        auto res = client.get(server->base_url() + "/n?" + q);
        if (res && res->body == q) ++good;
      }
    });
  for (auto& th : threads) th.join();
  // 8 threads times 5 requests each gives 40.
  EXPECT_EQ(good.load(), 40);
}

// An unset or empty variable falls back to the default, and any other value wins. A trailing slash
// is dropped either way, as with the default given in the first case.
TEST(ServiceBaseUrl, EnvironmentOverridesTheDefault) {
  {
    ScopedEnv unset("QUORVEL_TEST_SERVICE_URL", nullptr);
    EXPECT_EQ(service_base_url("QUORVEL_TEST_SERVICE_URL", "https://api.example.com/"), "https://api.example.com");
  }
  {
    ScopedEnv empty("QUORVEL_TEST_SERVICE_URL", "");
    EXPECT_EQ(service_base_url("QUORVEL_TEST_SERVICE_URL", "https://api.example.com"), "https://api.example.com");
  }
  ScopedEnv set("QUORVEL_TEST_SERVICE_URL", "http://127.0.0.1:9/");
  EXPECT_EQ(service_base_url("QUORVEL_TEST_SERVICE_URL", "https://api.example.com"), "http://127.0.0.1:9");
}

}  // namespace
}  // namespace quorvel

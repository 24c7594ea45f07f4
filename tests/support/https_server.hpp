#pragma once
// Loopback HTTP and HTTPS server for tests that stand in for web services.
//   auto server = TestServer::start(TestServer::Scheme::Https);   // 127.0.0.1, ephemeral port
//   ScopedTestCa trust;                                             // QUORVEL_CA_BUNDLE -> test CA
//   server->on("/v1/latest", [](const RecordedRequest&) { return TestResponse::json(R"({"rates":{}})"); });
//   ... point the feature at server->base_url() (e.g. through its QUORVEL_<SERVICE>_URL) ...
//   EXPECT_EQ(server->requests_to("/v1/latest").at(0).query, "from=USD&to=EUR");
// Paths without a handler answer 404. Handlers run on server threads; they may be replaced at any time.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.hpp"

namespace quorvel::testing {

struct RecordedRequest {
  std::string method;
  std::string path;   // as sent, still percent-encoded, without the query
  std::string query;  // as sent, without the '?'; empty when none
  bool has_query = false;  // a bare '?' gives has_query with an empty query
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order
  std::string body;

  // First header of that name, case ignored.
  std::optional<std::string> header(std::string_view name) const;
};

struct TestResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Waits this long before answering; cut short when the server stops, so a test may use a long
  // delay to stand in for a service that hangs.
  std::chrono::milliseconds delay{0};
  // Announces the whole body's length but sends only this many bytes, then drops the connection.
  std::optional<std::size_t> cut_after;
  // Sends the body with chunked transfer coding, so no length is announced up front.
  bool chunked = false;
  // Sends the body, then white space without end (chunked), until the client goes away or the
  // server stops: a reply that never finishes.
  bool endless = false;

  static TestResponse json(std::string body, int status = 200);
  static TestResponse text(std::string body, int status = 200);
  static TestResponse redirect(std::string location, int status = 302);
  static TestResponse hang() { return TestResponse{.delay = std::chrono::hours(1)}; }
  static TestResponse without_end(std::string start = "") {
    TestResponse r;
    r.body = std::move(start);
    r.endless = true;
    return r;
  }
};

using TestHandler = std::function<TestResponse(const RecordedRequest&)>;

class TestServer {
 public:
  enum class Scheme { Http, Https };

  // Binds 127.0.0.1 on a free port and serves from a thread of its own until destroyed.
  // Throws std::runtime_error when the socket cannot be bound.
  static std::unique_ptr<TestServer> start(Scheme scheme = Scheme::Http);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // "http://127.0.0.1:PORT" or "https://127.0.0.1:PORT", no trailing slash.
  std::string base_url() const;
  std::string host() const { return "127.0.0.1"; }
  int port() const;

  // Exact path match (the path without its query). Thread-safe.
  void on(const std::string& path, TestHandler handler);
  void on(const std::string& path, TestResponse fixed);

  // Every request received so far, in arrival order; requests_to filters by path. Thread-safe.
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const std::string& path) const;
  void clear_requests();
  // Body bytes handed to the network so far for endless replies. Thread-safe.
  std::uint64_t endless_bytes_sent() const;

  struct Impl;

 private:
  explicit TestServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The committed test CA and server certificate (tests/fixtures/tls/).
std::filesystem::path test_ca_pem();
std::filesystem::path test_server_cert_pem();
std::filesystem::path test_server_key_pem();

// Sets QUORVEL_CA_BUNDLE to the test CA for the life of the object, so clients built meanwhile
// trust the HTTPS test server. Build the client after this object.
class ScopedTestCa {
 public:
  ScopedTestCa();

 private:
  ScopedEnv env_;
};

}  // namespace quorvel::testing

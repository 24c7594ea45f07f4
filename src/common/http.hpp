#pragma once
// HTTP client over libcurl; every feature that talks to a web service goes through it.
//   auto client = HttpClient::create({.total_timeout = 8s, .user_agent = "Quorvel/0.1"});
//   if (!client) client = HttpClient::plain();             // the documented fallback
//   auto reply = client->get(url, {{"Range", "bytes=0-99"}});
//   if (reply && reply->is_success()) use(reply->body, reply->header("content-type"));
//   else if (!reply) show(reply.error().message);          // reply.error().kind says which stage failed
// TLS trusts the system store plus the PEM certificates in the file named by $QUORVEL_CA_BUNDLE.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"

namespace quorvel {

// Ordered name/value pairs; lookups ignore the case of the name and take the first match.
class HttpHeaders {
 public:
  HttpHeaders() = default;
  HttpHeaders(std::initializer_list<std::pair<std::string, std::string>> items) : items_(items) {}
  void add(std::string name, std::string value) { items_.emplace_back(std::move(name), std::move(value)); }
  std::optional<std::string> get(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& items() const { return items_; }
  bool empty() const { return items_.empty(); }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
};

// How redirects are handled. Following is done hop by hop so that `allow_hop` sees every target
// (an absolute URL) before it is requested; a refused hop ends the request with RedirectRefused.
struct RedirectPolicy {
  bool follow = true;
  int max_hops = 10;  // one more redirect than this is TooManyRedirects
  std::function<bool(std::string_view url)> allow_hop;  // empty: every http(s) target is allowed

  static RedirectPolicy none() { return {false, 0, {}}; }
  static RedirectPolicy follow_up_to(int hops, std::function<bool(std::string_view)> check = {}) {
    return {true, hops, std::move(check)};
  }
};

struct HttpClientOptions {
  std::optional<std::chrono::milliseconds> total_timeout;    // whole request incl. body; none = no limit
  std::optional<std::chrono::milliseconds> connect_timeout;  // none = libcurl's default
  // Abort when fewer than `bytes_per_second` arrive for `duration`.
  struct LowSpeed {
    long bytes_per_second = 1;
    std::chrono::seconds duration{30};
  };
  std::optional<LowSpeed> low_speed;
  std::optional<std::string> user_agent;  // none: no User-Agent header at all
  RedirectPolicy redirects;               // default: follow up to 10 hops
  std::optional<std::size_t> max_body_bytes;  // a longer body ends the request with BodyTooLarge
  HttpHeaders headers;                        // sent with every request, before per-request ones
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // of the final response only
  std::string body;
  std::string final_url;  // after redirects

  bool is_success() const { return status >= 200 && status <= 299; }
  std::optional<std::string> header(std::string_view name) const { return headers.get(name); }
};

struct HttpError {
  enum class Kind {
    InvalidRequest,    // bad URL, unsupported scheme, a header with a line break
    NoReply,           // name resolution, connection, TLS, or time limit before the status line
    BodyFailed,        // the status and headers arrived, then the body was cut off or timed out
    BodyTooLarge,      // more than max_body_bytes
    RedirectRefused,   // allow_hop said no
    TooManyRedirects,
  };
  Kind kind = Kind::NoReply;
  std::string message;   // one sentence for logs and tests; never shown as-is to the user
  bool timed_out = false;
  long status = 0;  // the status of the reply whose body failed; 0 when none arrived
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::optional<std::string> body;  // sent as-is; set Content-Type through headers
};

using HttpResult = std::expected<HttpResponse, HttpError>;

// Immutable once built; get()/send() are thread-safe (one libcurl easy handle per request).
class HttpClient {
 public:
  // Fails when the options cannot be honoured (a header or user agent with a line break, a
  // $QUORVEL_CA_BUNDLE that cannot be read) or libcurl cannot start.
  static Result<HttpClient> create(HttpClientOptions options);
  // Every option at its default; extra CA certificates are used when they can be read.
  static HttpClient plain();
  // `create(options)`, else the plain client that stands in for it, which still keeps the body
  // cap: a fallback must not buffer an endless reply.
  static HttpClient create_or_plain(HttpClientOptions options);

  HttpResult get(std::string_view url, const HttpHeaders& headers = {}) const;
  HttpResult send(const HttpRequest& request) const;

  const HttpClientOptions& options() const;

  struct State;  // defined in http.cpp

 private:
  explicit HttpClient(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

// A service base URL: the environment variable `env_name` when set and not empty, else
// `default_url`; a trailing slash is dropped so callers append "/path".
std::string service_base_url(const char* env_name, std::string_view default_url);

}  // namespace quorvel

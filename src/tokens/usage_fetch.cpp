/*
 * Builds HTTP clients and sends usage requests that stay on the origin of the service they target.
 * The overload with a time budget parses the base, builds a client from tokens_client_options and
 * hands over to the overload that takes a client. The client's redirect filter closes over that
 * same origin. That overload checks https, joins base and path, checks the joined origin again,
 * sends the request and parses a 2xx body as JSON.
 */
#include "tokens/usage_fetch.hpp"

#include <algorithm>
#include <chrono>

#include "common/json_read.hpp"

namespace quorvel {

namespace {

// Origins match only when scheme, host and port all match; path, query and user info play no part.
bool same_origin(const Url& a, const Url& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace

HttpClientOptions tokens_client_options(const Url& service, std::optional<std::chrono::milliseconds> time_left) {
  HttpClientOptions options;
  options.total_timeout = std::chrono::milliseconds(8000);
  // A smaller remaining budget wins: 3000 ms left gives a 3000 ms total instead of 8000 ms.
  if (time_left) options.total_timeout = std::min(*options.total_timeout, *time_left);
  options.user_agent = "Quorvel/0.1";
  options.max_body_bytes = kUsageReplyCap;
  // The lambda holds its own copy of `service`, so the filter outlives the caller's Url; a
  // redirect target that does not parse is refused.
  options.redirects = RedirectPolicy::follow_up_to(10, [service](std::string_view target) {
    auto next = parse_url(target);
    return next && same_origin(*next, service);
  });
  return options;
}

std::optional<HttpClient> tokens_http_client(const Url& service, std::optional<std::chrono::milliseconds> time_left) {
  auto client = HttpClient::create(tokens_client_options(service, time_left));
  if (!client) return std::nullopt;
  return std::move(*client);
}

std::optional<JsonIn> fetch_usage_json(std::string_view service_base, const UsageRequest& request,
                                       std::optional<std::chrono::milliseconds> time_left) {
  // A budget already spent, zero or negative, returns before any URL is parsed or client built.
  if (time_left && time_left->count() <= 0) return std::nullopt;
  auto service = parse_url(service_base);
  if (!service) return std::nullopt;
  auto client = tokens_http_client(*service, time_left);
  if (!client) return std::nullopt;
  return fetch_usage_json(*client, service_base, request);
}

std::optional<JsonIn> fetch_usage_json(const HttpClient& client, std::string_view service_base,
                                       const UsageRequest& request) {
  auto service = parse_url(service_base);
  if (!service || service->scheme != "https") return std::nullopt;
  const std::string url = std::string(service_base) + request.path;
  // The path is ours, but the joined address must still name the same host.
  auto target = parse_url(url);
  if (!target || !same_origin(*target, *service)) return std::nullopt;
  HttpRequest http{request.method, target->href(), request.headers, request.body};
  auto reply = client.send(http);
  // A failed send and any non-2xx status both give nullopt, without reading the body.
  if (!reply || !reply->is_success()) return std::nullopt;
  return parse_json(reply->body);
}

}  // namespace quorvel

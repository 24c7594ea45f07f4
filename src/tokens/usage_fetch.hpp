#pragma once
// Requests to the tools' usage services. They carry the user's own token or session cookie, so
// each goes only over https to the host of the service it belongs to, and a redirect is followed
// only within that host.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "common/http.hpp"
#include "common/json.hpp"
#include "common/url.hpp"

namespace quorvel {

// Largest usage reply read: real ones are a few KB; a longer reply counts as a failed request.
inline constexpr std::size_t kUsageReplyCap = 1 << 20;

// A new client per request: 8 s in all, "Quorvel/0.1", redirects kept on `service`'s origin,
// replies up to kUsageReplyCap.
// nullopt when it cannot be built: a request that carries a secret is then not made, since the
// plain fallback client would follow a redirect anywhere.
// `time_left` shortens the 8 s when a collection has less than that left.
HttpClientOptions tokens_client_options(const Url& service,
                                        std::optional<std::chrono::milliseconds> time_left = std::nullopt);
std::optional<HttpClient> tokens_http_client(const Url& service,
                                             std::optional<std::chrono::milliseconds> time_left = std::nullopt);

struct UsageRequest {
  std::string method = "GET";
  std::string path;  // below the service's base, "/auth/usage"
  HttpHeaders headers;
  std::optional<std::string> body;
};

// Sends `request` to `service_base` + path and reads the reply as JSON; nullopt on a base that is
// not https, a transport failure, a status outside 200..299 or a body that is not JSON, and
// without a request when `time_left` is zero.
std::optional<JsonIn> fetch_usage_json(std::string_view service_base, const UsageRequest& request,
                                       std::optional<std::chrono::milliseconds> time_left = std::nullopt);
// The same through `client` (one built from tokens_client_options() for `service_base`).
std::optional<JsonIn> fetch_usage_json(const HttpClient& client, std::string_view service_base,
                                       const UsageRequest& request);

}  // namespace quorvel

#include "shelf/model_hub.hpp"

#include <cstdlib>

#include "common/http.hpp"

namespace quorvel {

namespace {

constexpr std::size_t kProbeBodyCap = 16u << 20;   // ranged reads are small
constexpr std::size_t kFetchBodyCap = 512u << 20;  // whole model files

bool printable(std::string_view v) {
  for (char c : v)
    if (!(c == '\t' || (c >= 32 && c <= 126))) return false;
  return true;
}

bool host_allowed(std::string_view host, std::string_view base) {
  if (base.empty()) return false;
  if (host == base) return true;
  return host.size() > base.size() + 1 && host.ends_with(base) && host[host.size() - base.size() - 1] == '.';
}

// Only the first address has to be on the hub: hubs serve large files from storage hosts of their
// own elsewhere. A redirect may lead anywhere, but never off https.
bool secure_redirect(std::string_view target) {
  auto url = parse_url(target);
  return url && url->scheme == "https" && !url->host.empty();
}

Result<HttpClient> model_client(std::size_t body_cap, std::chrono::milliseconds time_limit) {
  HttpClientOptions options;
  options.total_timeout = time_limit;
  options.connect_timeout = std::chrono::seconds(15);
  options.low_speed = HttpClientOptions::LowSpeed{1, std::chrono::seconds(30)};
  options.max_body_bytes = body_cap;
  options.redirects = RedirectPolicy::follow_up_to(kModelRedirectHops, secure_redirect);
  return HttpClient::create(std::move(options));
}

}  // namespace

ModelHubHosts model_hub_hosts() {
  ModelHubHosts hosts;
  const char* base = std::getenv("QUORVEL_MODEL_HUB_URL");
  if (base && *base)
    if (auto url = parse_url(base)) hosts.main = url->host;
  return hosts;
}

std::optional<Url> allowed_model_url(std::string_view text, const ModelHubHosts& hosts) {
  auto url = parse_url(text);
  if (!url || url->scheme != "https" || url->host.empty()) return std::nullopt;
  if (!host_allowed(url->host, hosts.main) && !host_allowed(url->host, hosts.alias)) return std::nullopt;
  return *url;
}

bool is_allowed_model_url(std::string_view text, const ModelHubHosts& hosts) {
  return allowed_model_url(text, hosts).has_value();
}

bool is_valid_model_range(std::string_view range) {
  // What follows the unit is the server's to judge; it only has to be sendable as a header value.
  return range.starts_with("bytes=") && printable(range);
}

std::string probe_content_type(const std::optional<std::string>& value) {
  return value && printable(*value) ? *value : "application/octet-stream";
}

std::optional<std::uint64_t> probe_content_length(const std::optional<std::string>& value) {
  if (!value || !printable(*value)) return std::nullopt;
  std::string_view v = *value;
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::optional<std::string> probe_content_range(const std::optional<std::string>& value) {
  if (!value || !printable(*value)) return std::nullopt;
  return value;
}

Json to_json(const ModelProbeReply& r) {
  Json j = Json::object();
  j["status"] = r.status;
  j["contentType"] = r.content_type;
  j["contentLength"] = json_opt(r.content_length);
  j["contentRange"] = json_opt(r.content_range);
  Json body = Json::array();
  for (unsigned char b : r.body) body.push_back(static_cast<int>(b));
  j["body"] = std::move(body);
  return j;
}

Result<ModelProbeReply> model_probe(std::string_view url_text, std::string_view range, const ModelHubHosts& hosts,
                                    std::chrono::milliseconds time_limit) {
  auto url = allowed_model_url(url_text, hosts);
  if (!url || !is_valid_model_range(range)) return fail(kModelUnreachable);
  auto client = model_client(kProbeBodyCap, time_limit);
  if (!client) return fail(kModelUnreachable);
  // The request goes to the address as it was parsed and checked, not to the raw text.
  auto reply = client->get(url->href(), {{"Range", std::string(range)}});
  if (!reply) return fail(kModelUnreachable);
  ModelProbeReply out;
  out.status = reply->status;
  out.content_type = probe_content_type(reply->header("Content-Type"));
  out.content_length = probe_content_length(reply->header("Content-Length"));
  out.content_range = probe_content_range(reply->header("Content-Range"));
  out.body = std::move(reply->body);
  return out;
}

Result<std::string> model_fetch(std::string_view url_text, const ModelHubHosts& hosts,
                                std::chrono::milliseconds time_limit) {
  auto url = allowed_model_url(url_text, hosts);
  if (!url) return fail(kModelUnreachable);
  auto client = model_client(kFetchBodyCap, time_limit);
  if (!client) return fail(kModelUnreachable);
  auto reply = client->get(url->href());
  // An error page is not a model file: the page must not take it for one.
  if (!reply || !reply->is_success()) return fail(kModelUnreachable);
  return std::move(reply->body);
}

}  // namespace quorvel

#pragma once
// Downloads of the page's background-removal model, routed through the host. Only https
// addresses on the model hub (its main host, its short alias, or a subdomain of either) are
// asked for; the hub's redirects are followed to any https address, up to kModelRedirectHops.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/result.hpp"
#include "common/url.hpp"

namespace quorvel {

inline constexpr const char* kModelUnreachable = "Couldn't reach the background model.";

struct ModelHubHosts {
  std::string main = "huggingface.co";
  std::string alias = "hf.co";
};

// The production hosts; $QUORVEL_MODEL_HUB_URL replaces the main host with its own (for tests).
ModelHubHosts model_hub_hosts();

// The parsed URL when it is https on an allowed host; nullopt otherwise.
std::optional<Url> allowed_model_url(std::string_view text, const ModelHubHosts& hosts);
bool is_allowed_model_url(std::string_view text, const ModelHubHosts& hosts);

// "bytes=" followed by anything a header value may hold (printable ASCII and tabs).
bool is_valid_model_range(std::string_view range);

inline constexpr int kModelRedirectHops = 10;

struct ModelProbeReply {
  long status = 0;
  std::string content_type;
  std::optional<std::uint64_t> content_length;
  std::optional<std::string> content_range;
  std::string body;
};

Json to_json(const ModelProbeReply& reply);

// Header values as the probe reports them: printable ASCII and tabs only.
std::string probe_content_type(const std::optional<std::string>& value);
std::optional<std::uint64_t> probe_content_length(const std::optional<std::string>& value);
std::optional<std::string> probe_content_range(const std::optional<std::string>& value);

// Whole-request limits: a hub that accepts and then never answers, or trickles a byte now and
// then, must not hold a call (and its thread) for ever. A fetch carries a whole model file.
inline constexpr std::chrono::milliseconds kModelProbeTimeLimit = std::chrono::minutes(1);
inline constexpr std::chrono::milliseconds kModelFetchTimeLimit = std::chrono::minutes(15);

// The two commands' bodies; a failure, a time limit passed included, is kModelUnreachable.
Result<ModelProbeReply> model_probe(std::string_view url, std::string_view range, const ModelHubHosts& hosts,
                                    std::chrono::milliseconds time_limit = kModelProbeTimeLimit);
Result<std::string> model_fetch(std::string_view url, const ModelHubHosts& hosts,
                                std::chrono::milliseconds time_limit = kModelFetchTimeLimit);

}  // namespace quorvel

#pragma once
// check_update: reads the maker's update manifest and offers a newer version only when every
// rule holds; the host downloads and installs nothing.
#include <optional>
#include <string>
#include <string_view>

#include "common/http.hpp"
#include "common/json.hpp"
#include "common/semver.hpp"
#include "common/url.hpp"

namespace quorvel {

inline constexpr std::string_view kCurrentVersion = "0.1.0";
// This install is updated from the maker's website, by its Linux package.
inline constexpr std::string_view kUpdateChannel = "website";

struct UpdateInfo {
  std::string current{kCurrentVersion};
  bool available = false;
  std::string version;
  std::string notes;
  std::string url;
  std::string channel{kUpdateChannel};
};

Json update_info_json(const UpdateInfo& info);

// Trims, drops every leading lower-case 'v', pads "1" to "1.0.0" and "1.2" to "1.2.0" (keeping a
// pre-release or build tail), then parses strictly; 1 to 64 bytes after the 'v's.
std::optional<SemVer> parse_update_version(std::string_view text);

// Line feeds stay, other control characters go, at most 240 characters kept, then trimmed.
std::string clean_update_notes(std::string_view notes);

// The download address as the URL parser writes it when it is https on the update host's own
// origin (`update_base`: same host and port) without a user name or password, below
// "/download/", ends in ".deb" or ".AppImage", has no ".." and no query or fragment.
std::optional<std::string> accepted_download_url(std::string_view url, const Url& update_base);

// The answer for one manifest reply (status and body) fetched from `update_base`.
UpdateInfo evaluate_update_manifest(long status, std::string_view body, const Url& update_base);

// QUORVEL_UPDATE_URL; nothing when no update host is configured.
std::optional<std::string> update_base_url();

// Largest manifest read: a real one is a few hundred bytes; a longer reply is a failed request.
inline constexpr std::size_t kUpdateManifestCap = 256 * 1024;

// The process-wide client: built once, 8 s, no user agent, replies up to kUpdateManifestCap; a
// plain client with the same cap when that fails.
const HttpClient& update_http_client();
HttpClientOptions update_client_options();

// Fetches "<base>/update.json" with `client`. Not available, without a request, when `base_url`
// is missing or not an https URL.
UpdateInfo check_update(const std::optional<std::string>& base_url, const HttpClient& client);

}  // namespace quorvel

#include "update/update.hpp"

#include <algorithm>

#include "common/json_read.hpp"
#include "common/url.hpp"
#include "ics/unicode_space.hpp"

namespace quorvel {
namespace {

using ics::trim_unicode_space;

// Length of the UTF-8 sequence starting with `lead`; 1 for a stray byte so the walk moves on.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Code point of a two-byte sequence, for the C1 controls U+0080..U+009F.
bool is_c1_control(std::string_view s) {
  return s.size() == 2 && static_cast<unsigned char>(s[0]) == 0xC2 && static_cast<unsigned char>(s[1]) <= 0x9F;
}

}  // namespace

Json update_info_json(const UpdateInfo& info) {
  Json j;
  j["current"] = info.current;
  j["available"] = info.available;
  j["version"] = info.version;
  j["notes"] = info.notes;
  j["url"] = info.url;
  j["channel"] = info.channel;
  return j;
}

std::optional<SemVer> parse_update_version(std::string_view text) {
  text = trim_unicode_space(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  if (text.empty() || text.size() > 64) return std::nullopt;
  const size_t tail_at = text.find_first_of("-+");
  const std::string_view core = text.substr(0, tail_at);
  const std::string_view tail = tail_at == std::string_view::npos ? std::string_view() : text.substr(tail_at);
  const auto dots = std::count(core.begin(), core.end(), '.');
  std::string padded(core);
  if (dots == 0) padded += ".0.0";
  if (dots == 1) padded += ".0";
  padded += tail;
  return parse_semver(padded);
}

std::string clean_update_notes(std::string_view notes) {
  std::string kept;
  std::size_t count = 0;
  for (std::size_t i = 0; i < notes.size() && count < 240;) {
    const std::size_t len = std::min(utf8_length(static_cast<unsigned char>(notes[i])), notes.size() - i);
    const std::string_view ch = notes.substr(i, len);
    i += len;
    const auto c = static_cast<unsigned char>(ch[0]);
    const bool control = len == 1 ? (c < 0x20 || c == 0x7F) : is_c1_control(ch);
    if (control && c != '\n') continue;
    kept.append(ch);
    ++count;
  }
  return std::string(trim_unicode_space(kept));
}

std::optional<std::string> accepted_download_url(std::string_view url, const Url& update_base) {
  auto parsed = parse_url(url);
  if (!parsed) return std::nullopt;
  // The host alone is not the update host: another port on it is another service, and a user
  // name lets an address show one host while naming another to a careless reader.
  const bool same_origin = parsed->scheme == "https" && parsed->host == update_base.host &&
                           parsed->port == update_base.port;
  const bool credentials = !parsed->username.empty() || !parsed->password.empty();
  const std::string& path = parsed->path;
  const bool package = path.ends_with(".deb") || path.ends_with(".AppImage");
  if (!same_origin || credentials || !path.starts_with("/download/") || !package ||
      path.find("..") != std::string::npos || parsed->query || parsed->fragment)
    return std::nullopt;
  // What was checked is what the page opens: the parser's own serialisation.
  return parsed->href();
}

UpdateInfo evaluate_update_manifest(long status, std::string_view body, const Url& update_base) {
  UpdateInfo none;
  if (status >= 400 && status <= 599) return none;
  auto manifest = parse_json(body);
  if (!manifest) return none;
  auto version = json_text(*manifest, "version");
  auto url = json_text(*manifest, "url");
  if (!version || !url) return none;
  const std::string version_text(trim_unicode_space(*version));
  const std::string url_text(trim_unicode_space(*url));
  auto offered = parse_update_version(version_text);
  if (!offered || compare_precedence(*offered, *parse_update_version(kCurrentVersion)) <= 0) return none;
  auto download = accepted_download_url(url_text, update_base);
  if (!download) return none;
  UpdateInfo info;
  info.available = true;
  info.version = version_text;
  info.url = *download;
  info.notes = clean_update_notes(json_text(*manifest, "notes").value_or(""));
  return info;
}

std::optional<std::string> update_base_url() {
  // The maker's update host has no public address yet: without this setting no check is made.
  std::string base = service_base_url("QUORVEL_UPDATE_URL", "");
  if (base.empty()) return std::nullopt;
  return base;
}

HttpClientOptions update_client_options() {
  using namespace std::chrono_literals;
  return {.total_timeout = 8s, .max_body_bytes = kUpdateManifestCap};
}

const HttpClient& update_http_client() {
  // Built once and never destroyed: pool jobs may still use it while the process exits.
  static const HttpClient* const client = new HttpClient(HttpClient::create_or_plain(update_client_options()));
  return *client;
}

UpdateInfo check_update(const std::optional<std::string>& base_url, const HttpClient& client) {
  if (!base_url) return {};
  auto base = parse_url(*base_url);
  if (!base || base->scheme != "https") return {};
  auto reply = client.get(*base_url + "/update.json");
  if (!reply) return {};
  return evaluate_update_manifest(reply->status, reply->body, *base);
}

}  // namespace quorvel

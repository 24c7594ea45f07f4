/*
 * Decides whether an https address is an online-meeting link by matching its lower-cased host and
 * path against a table of services, and finds the first such address in free text.
 * find_meeting_url cuts each candidate out of the text, trims it and hands it to
 * meeting_link_label, which returns the label of the first matching table row.
 */
#include "ics/meeting_links.hpp"

#include <algorithm>
#include <array>

#include "ics/unicode_space.hpp"

namespace quorvel::ics {
namespace {

// Extra checks beyond host and path prefix that some rows need.
enum class Extra { None, NotLandingPage, WebexPath };

struct Service {
  const char* label;
  std::string_view host;
  std::string_view path_prefix;
  Extra extra;
};

constexpr std::array<Service, 14> kServices = {{
    {"Teams", "teams.microsoft.com", "/l/meetup-join", Extra::None},
    {"Teams", "teams.microsoft.com", "/meet", Extra::None},
    {"Teams", "teams.live.com", "/meet", Extra::None},
    {"Meet", "meet.google.com", "/", Extra::NotLandingPage},
    {"Zoom", "zoom.us", "/j/", Extra::None},
    {"Zoom", "zoom.us", "/my/", Extra::None},
    {"Zoom", "zoom.us", "/w/", Extra::None},
    {"Zoom", "zoomgov.com", "/j/", Extra::None},
    {"Webex", "webex.com", "/", Extra::WebexPath},
    {"GoTo", "meet.goto.com", "/", Extra::None},
    {"GoTo", "gotomeeting.com", "/join", Extra::None},
    {"Whereby", "whereby.com", "/", Extra::None},
    {"Slack", "app.slack.com", "/huddle", Extra::None},
    {"Jitsi", "meet.jit.si", "/", Extra::None},
}};

// Exact host or a subdomain: "us02web.zoom.us" matches "zoom.us" because a '.' precedes the
// suffix, while "myzoom.us" does not.
bool host_is(std::string_view host, std::string_view service) {
  if (host == service) return true;
  return host.size() > service.size() && host.ends_with(service) && host[host.size() - service.size() - 1] == '.';
}

// A candidate address ends at a quote, angle bracket, bar or any Unicode space.
bool ends_candidate(std::string_view text, std::size_t i) {
  char c = text[i];
  return c == '"' || c == '\'' || c == '<' || c == '>' || c == '|' || unicode_space_at(text, i) != 0;
}

}  // namespace

std::optional<std::string> meeting_link_label(std::string_view address) {
  std::string lower(address);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (lower.size() < 8 || !lower.starts_with("https://")) return std::nullopt;
  std::string_view rest = std::string_view(lower).substr(8);
  std::size_t authority_end = rest.find_first_of("/?#\\");
  std::string_view authority = rest.substr(0, authority_end);
  std::string_view path = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
  std::string_view host = authority;
  if (std::size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);

  for (const Service& s : kServices) {
    if (!host_is(host, s.host) || !path.starts_with(s.path_prefix)) continue;
    if (s.extra == Extra::NotLandingPage) {
      std::string_view p = path;
      while (!p.empty() && p.back() == '/') p.remove_suffix(1);
      if (p.empty()) continue;
    }
    // Webex needs "/meet/", "j.php" or "/join" anywhere in the path, not just as a prefix.
    if (s.extra == Extra::WebexPath && path.find("/meet/") == std::string_view::npos &&
        path.find("j.php") == std::string_view::npos && path.find("/join") == std::string_view::npos)
      continue;
    return std::string(s.label);
  }
  return std::nullopt;
}

std::optional<std::string> find_meeting_url(std::string_view text) {
  std::size_t from = 0;
  while (true) {
    std::size_t start = text.find("https://", from);
    if (start == std::string_view::npos) return std::nullopt;
    std::size_t end = start;
    while (end < text.size() && !ends_candidate(text, end)) ++end;
    std::string_view candidate = text.substr(start, end - start);
    while (!candidate.empty() && std::string_view(".,;)]").find(candidate.back()) != std::string_view::npos)
      candidate.remove_suffix(1);
    if (meeting_link_label(candidate)) return std::string(candidate);
    from = std::max(end, start + 8);
  }
}

}  // namespace quorvel::ics

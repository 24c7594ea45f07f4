#pragma once
// Parses absolute web URLs the way browsers do (the WHATWG URL rules for the special schemes
// http, https, ws, wss and ftp) and writes them back in their normalised form:
//   auto url = parse_url("HTTPS://EXAMPLE.com:443/a/../b\\c?#");
//   url->href()  == "https://example.com/b/c?#";   url->host == "example.com";
//   url->path    == "/b/c";  url->query == "" (present, empty);  url->port == std::nullopt
// Other schemes (file:, mailto:, ...) and relative references are refused. Hosts are limited to
// ASCII domains, IPv4 and IPv6 (no IDNA mapping): a non-ASCII host is refused. Thread-safe.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quorvel {

struct Url {
  std::string scheme;    // lower case, without ':'
  std::string username;  // percent-encoded; empty when none
  std::string password;  // percent-encoded; empty when none
  std::string host;      // lower-case domain, dotted IPv4, or "[v6]"; never empty
  std::optional<std::uint16_t> port;  // absent when none or the scheme's default
  std::string path;                   // starts with '/', dot segments resolved, percent-encoded
  std::optional<std::string> query;     // without '?'; present-but-empty for a bare '?'
  std::optional<std::string> fragment;  // without '#'; present-but-empty for a bare '#'

  std::string href() const;  // the serialised URL
};

Result<Url> parse_url(std::string_view input);

}  // namespace quorvel

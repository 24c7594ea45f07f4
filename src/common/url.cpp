/*
 * Turns an absolute URL string into the fields of a Url, and turns those fields back into text.
 * parse_url first trims and strips the input. It then reads the scheme, accepting only those that
 * have a default port, and cuts the authority into userinfo, host and port. Finally it splits off
 * the fragment, then the query, and leaves the path. parse_host sends bracketed text to the IPv6
 * parser and percent-decodes the rest; a domain whose last label is numeric goes on to the IPv4
 * parser. Each component is percent-encoded with its own set, path dot segments are resolved one
 * segment at a time, and href joins the stored fields.
 */
#include "common/url.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace quorvel {
namespace {

// The schemes parse_url accepts, each with the port that is dropped from the result when the URL
// states it explicitly.
constexpr std::array<std::pair<std::string_view, int>, 5> kSpecialSchemes = {{
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}}};

// Also serves as the scheme check: nullopt makes parse_url refuse the URL.
std::optional<int> default_port(std::string_view scheme) {
  for (const auto& [name, port] : kSpecialSchemes)
    if (name == scheme) return port;
  return std::nullopt;
}

// Setting bit 0x20 folds upper-case ASCII onto lower case, so one range test covers both cases,
// and no other byte lands in 'a'..'z' this way.
bool is_alpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// Only meaningful for bytes that pass is_hex; 'F' and 'f' both give 15.
int hex_value(unsigned char c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }

// The percent-encode sets, each a superset of the one before it (plus its own extras).
enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo };

// Also covers DEL and every byte from 0x80 up, so non-ASCII bytes are always escaped whatever the
// set.
bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }

bool must_encode(unsigned char c, EncodeSet set) {
  if (in_c0_control_set(c)) return true;
  switch (set) {
    case EncodeSet::Fragment: return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query: return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery: return must_encode(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return must_encode(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      // The range '['..']' covers '[', the backslash and ']'.
      return must_encode(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= ']') || c == '|';
  }
  // Reached only for a value outside the enumerators.
  return false;
}

// Escapes a byte as '%' plus upper-case hex digits for its high and low nibble: a space (0x20)
// becomes "%20" and byte 0xE9 becomes "%E9".
std::string encode(std::string_view s, EncodeSet set) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (must_encode(c, set)) {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // i + 2 < size ensures both digits exist: for "%41" i is 0 and the size is 3, giving 'A'. A
    // '%' without two hex digits after it, as in "%4" or "%zz", is copied unchanged.
    if (s[i] == '%' && i + 2 < s.size() && is_hex(static_cast<unsigned char>(s[i + 1])) &&
        is_hex(static_cast<unsigned char>(s[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(s[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(s[i + 2]))));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// --- IPv4 -------------------------------------------------------------------------------------

// One IPv4 part: decimal, 0x-hex or 0-octal. nullopt when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  // A leading "0x" selects hex, and any other leading '0' with more digits selects octal: "010" is
  // 8, "0x10" is 16, and "0" stays a decimal zero.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // A bare prefix counts as zero: "0x" gives 0.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char ch : part) {
    auto c = static_cast<unsigned char>(ch);
    int d;
    if (radix == 16 && is_hex(c)) d = hex_value(c);
    else if (radix == 10 && is_digit(c)) d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
    else return std::nullopt;
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
    // The cap, 2^40 - 256, is above anything parse_ipv4 accepts, so a long digit run cannot
    // overflow and still fails the range check.
    if (value > 0xFFFFFFFFull * 256) value = 0xFFFFFFFFull * 256;  // saturate: already too big
  }
  return value;
}

// Always returns at least one piece and keeps empty ones: splitting "a.." on '.' gives "a", "",
// "".
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// Whether a domain's last label (ignoring one trailing empty label) makes it an IPv4 address.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split(domain, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // An all-digit last label counts. Otherwise only a label that parses as a number and starts with
  // "0x" counts, so "example.0x1f" does but "example.010a" does not.
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(static_cast<unsigned char>(c)); }))
    return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' && (last[1] | 0x20) == 'x';
}

Result<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split(domain, '.');
  // One trailing dot is allowed: "1.2.3.4." reads as four parts.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return fail("IPv4 address with too many parts");
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return fail("invalid IPv4 part");
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return fail("IPv4 part out of range");
  const size_t n = numbers.size();
  // The last part has 5 - n bytes: with n = 3 it must be below 2^16, and with n = 1 below 2^32.
  if (numbers.back() >= (1ull << (8 * (5 - n)))) return fail("IPv4 address out of range");
  std::uint64_t address = numbers.back();
  // Leading part i goes into byte 3 - i, counting from the low end.
  for (size_t i = 0; i + 1 < n; ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out.push_back('.');
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// --- IPv6 -------------------------------------------------------------------------------------

Result<std::string> parse_ipv6(std::string_view in) {
  // Fills eight 16-bit pieces from left to right. `compress` records the piece index where "::"
  // stood, and the pieces written after it are moved to the end once parsing stops.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  std::optional<int> compress;
  size_t p = 0;
  // Returns -1 past the end, so lookahead never reads outside the input.
  auto at = [&](size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
  // A leading ':' must be part of "::"; it counts as one empty piece, so compress starts at 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail("invalid IPv6 address");
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return fail("IPv6 address too long");
    // Seeing ':' here means "::", because a single ':' after a piece was already consumed below.
    if (at(p) == ':') {
      if (compress) return fail("IPv6 address compressed twice");
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits per piece; a fifth leaves a hex digit at p, and the checks below
    // refuse it.
    while (length < 4 && at(p) != -1 && is_hex(static_cast<unsigned char>(at(p)))) {
      value = value * 16 + static_cast<unsigned>(hex_value(static_cast<unsigned char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail("invalid IPv4 in IPv6");
      // Rewinds over the digits just read as hex, which are really the first IPv4 number. Dotted
      // decimal then fills two pieces; piece > 6 means fewer than two are left.
      p -= static_cast<size_t>(length);
      if (piece > 6) return fail("invalid IPv4 in IPv6");
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return fail("invalid IPv4 in IPv6");
        }
        if (at(p) == -1 || !is_digit(static_cast<unsigned char>(at(p)))) return fail("invalid IPv4 in IPv6");
        while (at(p) != -1 && is_digit(static_cast<unsigned char>(at(p)))) {
          int number = at(p) - '0';
          // A leading zero followed by more digits, such as "01", is refused.
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return fail("invalid IPv4 in IPv6");
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return fail("invalid IPv4 in IPv6");
          ++p;
        }
        address[static_cast<size_t>(piece)] = static_cast<std::uint16_t>(address[static_cast<size_t>(piece)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail("invalid IPv4 in IPv6");
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single ':' at the very end is refused.
      if (at(p) == -1) return fail("invalid IPv6 address");
    } else if (at(p) != -1) {
      return fail("invalid IPv6 address");
    }
    address[static_cast<size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // swaps counts the pieces written after "::", and these move to the highest indices, last one
    // first. For "1::2", compress is 2 and the 2 moves from index 2 to index 7, leaving zeros
    // between.
    int swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<size_t>(piece)], address[static_cast<size_t>(*compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail("IPv6 address too short");
  }

  // Serialise: lower-case hex, the first longest run of two or more zero pieces as "::".
  int best_start = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  static const char hex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    // Skips the rest of the compressed run; the run is maximal, so the next non-zero piece ends
    // it.
    if (ignore0 && address[static_cast<size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // A run at the start needs both colons, because elsewhere the previous piece has already
      // written one.
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::uint16_t v = address[static_cast<size_t>(i)];
    std::string h;
    // Writes no leading zeros; the do-while makes a zero piece print "0".
    do {
      h.insert(h.begin(), hex[v & 15]);
      v = static_cast<std::uint16_t>(v >> 4);
    } while (v);
    out += h;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// --- host -------------------------------------------------------------------------------------

bool is_forbidden_domain_code_point(unsigned char c) {
  // Controls, space and DEL are forbidden along with the listed punctuation. '%' is listed too, so
  // a host still holding '%' after decoding, such as "a%zz" or "a%2525", is refused.
  if (c <= 0x20 || c == 0x7F) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

Result<std::string> parse_host(std::string_view input) {
  if (input.empty()) return fail("empty host");
  if (input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return fail("unclosed IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Decoded before the checks, so "EX%41MPLE.com" becomes "example.com", and an encoded forbidden
  // character is still caught.
  std::string domain = percent_decode(input);
  for (char& ch : domain) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) return fail("non-ASCII host");
    if (is_forbidden_domain_code_point(c)) return fail("forbidden character in host");
    ch = lower(ch);
  }
  if (domain.empty()) return fail("empty host");
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return domain;
}

// --- path -------------------------------------------------------------------------------------

bool is_single_dot(std::string_view s) {
  // Also matches "%2e" and "%2E", the percent-encoded dot.
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

bool is_double_dot(std::string_view s) {
  auto dot = [](std::string_view p) { return p == "." || (p.size() == 3 && p[0] == '%' && p[1] == '2' && (p[2] | 0x20) == 'e'); };
  if (s == "..") return true;
  // The four-character forms are ".%2e" and "%2e.", and the six-character form is "%2e%2e", with
  // 'e' in either case.
  if (s.size() == 4) return (s[0] == '.' && dot(s.substr(1))) || (s[3] == '.' && dot(s.substr(0, 3)));
  if (s.size() == 6) return dot(s.substr(0, 3)) && dot(s.substr(3));
  return false;
}

// `raw` is everything between the authority and the query or fragment, backslashes already
// turned into slashes.
std::string parse_path(std::string_view raw) {
  // Dropping the leading slash makes split return the segments themselves: "/a/b" gives "a" and
  // "b".
  if (!raw.empty() && raw.front() == '/') raw.remove_prefix(1);
  auto pieces = split(raw, '/');
  std::vector<std::string> segments;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    // Encoding comes before the dot tests; the Path set leaves '%' alone, so the "%2e" forms
    // survive to be matched.
    std::string segment = encode(pieces[i], EncodeSet::Path);
    if (is_double_dot(segment)) {
      // A ".." at the start of the path has nothing to remove and is simply dropped.
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end leaves an empty last segment, so the path ends in '/': "/a/b/.."
      // gives "/a/".
      if (last) segments.emplace_back();
    } else if (is_single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(std::move(segment));
    }
  }
  // The final piece always adds a segment, so the path always starts with '/'; an empty raw path
  // gives "/".
  std::string path;
  for (const auto& s : segments) path += "/" + s;
  return path;
}

}  // namespace

Result<Url> parse_url(std::string_view input) {
  // Leading and trailing C0 controls and spaces go; tabs and line breaks go from everywhere.
  while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
  while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  // Tabs, line feeds and carriage returns inside the URL are removed rather than escaped, so a tab
  // inside "http" disappears.
  std::string text;
  text.reserve(input.size());
  for (char c : input)
    if (c != '\t' && c != '\n' && c != '\r') text.push_back(c);
  std::string_view rest = text;

  Url url;
  size_t colon = 0;
  // The scheme must start with a letter and, up to the first ':', contain only letters, digits,
  // '+', '-' and '.'.
  if (rest.empty() || !is_alpha(static_cast<unsigned char>(rest[0]))) return fail("not an absolute URL");
  while (colon < rest.size() && rest[colon] != ':') {
    auto c = static_cast<unsigned char>(rest[colon]);
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return fail("not an absolute URL");
    url.scheme.push_back(lower(rest[colon]));
    ++colon;
  }
  if (colon == rest.size()) return fail("not an absolute URL");
  const auto default_port_of_scheme = default_port(url.scheme);
  if (!default_port_of_scheme) return fail("unsupported scheme " + url.scheme);
  rest.remove_prefix(colon + 1);

  // Special schemes take any run of slashes and backslashes before the authority.
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  // The authority runs to the first '/', backslash, '?' or '#'. Without one, it is the whole
  // remainder and the rest is empty.
  const size_t authority_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);

  // The last '@' ends the userinfo, so "a@b@host" has userinfo "a@b", and its inner '@' is encoded
  // as "%40".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
    if (authority.empty()) return fail("missing host");
    // Only the first ':' separates the username from the password; later colons belong to the
    // password and are encoded.
    auto sep = userinfo.find(':');
    url.username = encode(userinfo.substr(0, sep), EncodeSet::Userinfo);
    if (sep != std::string_view::npos) url.password = encode(userinfo.substr(sep + 1), EncodeSet::Userinfo);
  }

  // The port starts at the first ':' outside brackets.
  std::string_view host_text = authority;
  std::optional<std::string_view> port_text;
  bool in_brackets = false;
  // Brackets are tracked so that the colons of an IPv6 literal are not taken as the port
  // separator.
  for (size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      host_text = authority.substr(0, i);
      port_text = authority.substr(i + 1);
      break;
    }
  }
  auto host = parse_host(host_text);
  if (!host) return fail(host.error());
  url.host = std::move(*host);
  if (port_text && !port_text->empty()) {
    std::uint32_t port = 0;
    for (char c : *port_text) {
      if (!is_digit(static_cast<unsigned char>(c))) return fail("invalid port");
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      // Checked after each digit, so the value stops before the uint32 can overflow.
      if (port > 65535) return fail("port out of range");
    }
    if (static_cast<int>(port) != *default_port_of_scheme) url.port = static_cast<std::uint16_t>(port);
  }

  // The fragment is cut off first, so a '?' after '#' stays in the fragment.
  const size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = encode(rest.substr(hash + 1), EncodeSet::Fragment);
    rest = rest.substr(0, hash);
  }
  const size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = encode(rest.substr(question + 1), EncodeSet::SpecialQuery);
    rest = rest.substr(0, question);
  }
  std::string raw_path(rest);
  // Backslashes count as slashes only in the path; the query and fragment keep theirs as they are.
  for (char& c : raw_path)
    if (c == '\\') c = '/';
  url.path = parse_path(raw_path);
  return url;
}

// Joins the stored fields with no further escaping. Userinfo and '@' appear only when a username
// or password is set, and a query or fragment that is present but empty still writes its '?' or
// '#'.
std::string Url::href() const {
  std::string out = scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out += "@";
  }
  out += host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

}  // namespace quorvel

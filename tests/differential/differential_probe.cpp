// Answers what our URL parser and SemVer reader make of a list of inputs, for the comparison with
// the reference implementations in check.mjs. Reads {"urls":[...],"versions":[...]} on stdin and
// writes {"urls":[href|null...],"versions":[text|null...],"order":[[i,j,-1|0|1]...]}, where order
// compares every pair of versions that parsed.
#include <compare>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/semver.hpp"
#include "common/url.hpp"

int main() {
  using nlohmann::json;
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  const json request = json::parse(input);
  json urls = json::array();
  for (const auto& text : request.at("urls")) {
    const auto url = quorvel::parse_url(text.get<std::string>());
    urls.push_back(url ? json(url->href()) : json(nullptr));
  }
  json versions = json::array();
  std::vector<std::pair<std::size_t, quorvel::SemVer>> parsed;
  for (const auto& text : request.at("versions")) {
    const auto version = quorvel::parse_semver(text.get<std::string>());
    versions.push_back(version ? json(version->to_string()) : json(nullptr));
    if (version) parsed.emplace_back(versions.size() - 1, *version);
  }
  json order = json::array();
  for (const auto& [i, a] : parsed)
    for (const auto& [j, b] : parsed) {
      const auto c = quorvel::compare_precedence(a, b);
      order.push_back({i, j, c < 0 ? -1 : c > 0 ? 1 : 0});
    }
  std::cout << json{{"urls", urls}, {"versions", versions}, {"order", order}}.dump(-1, ' ', false,
                                                                                    json::error_handler_t::replace)
            << "\n";
  return 0;
}

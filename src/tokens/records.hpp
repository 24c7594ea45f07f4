#pragma once
// The token-usage report the Tokens page shows, and the small helpers every provider reader
// shares to fill it: meters, tolerant token counts, tallies, UTC day keys and plan names.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"

namespace quorvel {

struct UsageMeter {
  std::string label;
  double used = 0;
  std::optional<double> limit;
  std::optional<double> remaining;
  std::optional<double> used_percent;
  std::string unit;  // "percent", "usd" or "requests"
};

struct ModelTokenCount {
  std::string name;
  std::uint64_t tokens = 0;
};

struct DayTokenCount {
  std::string day;  // UTC date, 2025-01-31
  std::uint64_t tokens = 0;
};

struct ProviderUsage {
  std::string id;
  std::string name;
  bool present = false;
  std::optional<std::string> plan;
  std::vector<UsageMeter> meters;
  std::uint64_t tokens_used = 0;
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t requests = 0;
  std::vector<ModelTokenCount> models;
  std::vector<DayTokenCount> days;
  std::string metric;  // "requests" for Cursor's edit counts, empty for token counts
  std::optional<std::string> note;
};

struct TokenUsageReport {
  std::vector<ProviderUsage> providers;  // cursor, claude, codex, gemini
};

Json usage_meter_json(const UsageMeter& meter);
Json provider_usage_json(const ProviderUsage& provider);
Json token_usage_report_json(const TokenUsageReport& report);

// Name (model or day key) -> count, in byte order of the name.
using Tally = std::map<std::string, std::uint64_t>;

// usedPercent follows from used and limit: used / limit x 100 clamped to 0..100, null without a
// limit above 0.
UsageMeter new_usage_meter(std::string label, double used, std::optional<double> limit,
                           std::optional<double> remaining, std::string unit);
// A percentage meter: used p of 100, remaining never below 0.
UsageMeter percent_meter(std::string label, double percent);

// The first key whose member is a non-negative number: integers as they are, floats rounded
// half away from zero and saturated; 0 when none matches.
std::uint64_t first_token_count(const JsonIn& object, std::initializer_list<std::string_view> keys);

// Adds `count` to `name`'s entry; an empty name or a zero count changes nothing.
void add_to_tally(Tally& tally, const std::string& name, std::uint64_t count);

// UTC calendar date of Unix seconds: 2025-01-31 (the year padded to four digits).
std::string format_utc_day(std::int64_t seconds);

// Top 6 models by count (never "default", name order among equals) and the 7 latest days,
// oldest first.
void finish_provider(ProviderUsage& provider, const Tally& models, const Tally& days);

ProviderUsage absent_provider(std::string id, std::string name, std::string note);

std::string plan_display_name(std::string_view plan);

// Adds without wrapping round.
inline std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a + b < a ? UINT64_MAX : a + b;
}

}  // namespace quorvel

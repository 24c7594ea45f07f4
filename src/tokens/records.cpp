/*
 * Turns token-usage records into JSON and supplies the shared steps that readers use to fill them.
 * The three _json functions nest: the report holds each provider's object, and each provider's
 * object holds its meters, models and days, with optional values written as null. new_usage_meter
 * derives a meter's percentage, and first_token_count reads a count from whichever of several keys
 * holds a usable number. add_to_tally sums counts per name without overflow, and finish_provider
 * cuts those tallies down to the model and day lists a provider shows. format_utc_day gives the
 * day keys used as tally names.
 */
#include "tokens/records.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel {

namespace {

// A missing value becomes JSON null rather than being left out, so every meter object has the same
// keys.
Json opt_f64(const std::optional<double>& value) { return value ? json_f64(*value) : Json(nullptr); }

}  // namespace

Json usage_meter_json(const UsageMeter& meter) {
  Json out = Json::object();
  out["label"] = meter.label;
  out["used"] = json_f64(meter.used);
  out["limit"] = opt_f64(meter.limit);
  out["remaining"] = opt_f64(meter.remaining);
  out["usedPercent"] = opt_f64(meter.used_percent);
  out["unit"] = meter.unit;
  return out;
}

Json provider_usage_json(const ProviderUsage& p) {
  Json out = Json::object();
  out["id"] = p.id;
  out["name"] = p.name;
  out["present"] = p.present;
  out["plan"] = json_opt(p.plan);
  Json meters = Json::array();
  for (const auto& meter : p.meters) meters.push_back(usage_meter_json(meter));
  out["meters"] = std::move(meters);
  out["tokensUsed"] = p.tokens_used;
  out["inputTokens"] = p.input_tokens;
  out["outputTokens"] = p.output_tokens;
  out["requests"] = p.requests;
  Json models = Json::array();
  for (const auto& m : p.models) {
    Json row = Json::object();
    row["name"] = m.name;
    row["tokens"] = m.tokens;
    models.push_back(std::move(row));
  }
  out["models"] = std::move(models);
  Json days = Json::array();
  for (const auto& d : p.days) {
    Json row = Json::object();
    row["day"] = d.day;
    row["tokens"] = d.tokens;
    days.push_back(std::move(row));
  }
  out["days"] = std::move(days);
  out["metric"] = p.metric;
  out["note"] = json_opt(p.note);
  return out;
}

Json token_usage_report_json(const TokenUsageReport& report) {
  Json providers = Json::array();
  // Providers keep the order they have in report.providers.
  for (const auto& p : report.providers) providers.push_back(provider_usage_json(p));
  Json out = Json::object();
  out["providers"] = std::move(providers);
  return out;
}

UsageMeter new_usage_meter(std::string label, double used, std::optional<double> limit,
                           std::optional<double> remaining, std::string unit) {
  // used_percent starts empty and is set only for a limit above zero, which also keeps the
  // division off zero.
  UsageMeter meter{std::move(label), used, limit, remaining, std::nullopt, std::move(unit)};
  // Example: used 150 of a limit of 100 gives 150 percent, clamped to 100; a negative used gives
  // 0.
  if (limit && *limit > 0) meter.used_percent = std::clamp(used / *limit * 100.0, 0.0, 100.0);
  return meter;
}

UsageMeter percent_meter(std::string label, double percent) {
  // Example: percent 120 gives remaining 0 and usedPercent 100; percent 30 gives remaining 70 and
  // usedPercent 30.
  return new_usage_meter(std::move(label), percent, 100.0, std::max(100.0 - percent, 0.0), "percent");
}

std::uint64_t first_token_count(const JsonIn& object, std::initializer_list<std::string_view> keys) {
  // Any value that is not an object gives 0 without any key being looked up.
  if (!object.is_object()) return 0;
  for (std::string_view key : keys) {
    auto it = object.find(key);
    if (it == object.end()) continue;
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer()) {
      const auto v = it->get<std::int64_t>();
      if (v >= 0) return static_cast<std::uint64_t>(v);
      // A negative integer does not end the search; the next key is tried.
      continue;
    }
    if (it->is_number_float()) {
      const double v = it->get<double>();
      // NaN and negative floats also move on to the next key.
      if (std::isnan(v) || v < 0) continue;
      // std::round rounds halves away from zero, so 2.5 gives 3.
      const double rounded = std::round(v);
      // 2^64 is exactly representable; anything from there up saturates.
      if (rounded >= 18446744073709551616.0) return UINT64_MAX;
      return static_cast<std::uint64_t>(rounded);
    }
  }
  return 0;
}

void add_to_tally(Tally& tally, const std::string& name, std::uint64_t count) {
  // Zero counts are not stored, so a name with no tokens never gets an entry.
  if (name.empty() || count == 0) return;
  // operator[] creates a zero entry the first time a name is seen.
  auto& entry = tally[name];
  entry = saturating_add(entry, count);
}

std::string format_utc_day(std::int64_t seconds) {
  // Days since the epoch, rounded towards minus infinity, then the civil date of that day.
  std::int64_t days = seconds / 86400;
  // Example: seconds -1 gives days 0 from truncation, then the negative remainder lowers it to -1,
  // which formats as 1969-12-31.
  if (seconds % 86400 < 0) --days;
  days += 719468;
  // era is days divided by 146097, rounded down; subtracting 146096 first makes the division round
  // down for negative days.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  // Years are counted from March: mp 0 is March, and mp 10 and 11 are January and February, which
  // belong to the following calendar year.
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // 48 bytes hold the widest int64 year, month and day with their separators and the terminator.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day));
  return buffer;
}

void finish_provider(ProviderUsage& provider, const Tally& models, const Tally& days) {
  std::vector<ModelTokenCount> ranked;
  for (const auto& [name, count] : models) {
    if (name == "default" || count == 0) continue;
    ranked.push_back({name, count});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const ModelTokenCount& a, const ModelTokenCount& b) { return a.tokens > b.tokens; });
  // The list is cut after sorting, so the six kept are the largest counts.
  if (ranked.size() > 6) ranked.resize(6);
  provider.models = std::move(ranked);

  std::vector<DayTokenCount> latest;
  // The map is ordered by key and YYYY-MM-DD keys sort by date, so the last seven entries are the
  // latest days; with seven or fewer, all are kept.
  auto first = days.size() > 7 ? std::next(days.begin(), static_cast<std::ptrdiff_t>(days.size() - 7)) : days.begin();
  for (auto it = first; it != days.end(); ++it) latest.push_back({it->first, it->second});
  provider.days = std::move(latest);
}

ProviderUsage absent_provider(std::string id, std::string name, std::string note) {
  ProviderUsage p;
  p.id = std::move(id);
  p.name = std::move(name);
  // present stays false and every count stays zero, so the note is all the entry reports.
  p.note = std::move(note);
  return p;
}

std::string plan_display_name(std::string_view plan) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"pro", "Pro"},       {"team", "Business"},  {"free", "Free"},         {"ultra", "Ultra"},
      {"hobby", "Free"},    {"pro_plus", "Pro+"},  {"pro-plus", "Pro+"},     {"business", "Business"},
  };
  // Matched exactly and case-sensitively: team and business both show as Business, and hobby shows
  // as Free.
  for (const auto& [given, shown] : kNames)
    if (plan == given) return std::string(shown);
  std::string out(plan);
  // An unknown plan is shown as given with underscores made spaces, so enterprise_plus becomes
  // enterprise plus.
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}

}  // namespace quorvel

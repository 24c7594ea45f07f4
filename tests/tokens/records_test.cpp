// Report records and the helpers the readers share.
#include "tokens/records.hpp"

#include <gtest/gtest.h>

#include "common/json_read.hpp"

namespace quorvel {
namespace {

// Dereferences the parse result unchecked; callers pass only valid JSON.
JsonIn obj(const char* text) { return *parse_json(text); }

// usedPercent is used over limit, e.g. 42/500 → 8.4, capped at 100 for 600/500. A zero or missing
// limit gives null remaining and null percent. The keys always come out in the order label, used,
// limit, remaining, usedPercent, unit.
TEST(UsageMeter, PercentAndRemainingFollowTheLimit) {
  struct Row {
    double used;
    std::optional<double> limit;
    const char* json;
  } rows[] = {
      {42, 500.0, R"({"label":"x","used":42.0,"limit":500.0,"remaining":458.0,"usedPercent":8.4,"unit":"requests"})"},
      {600, 500.0, R"({"label":"x","used":600.0,"limit":500.0,"remaining":0.0,"usedPercent":100.0,"unit":"requests"})"},
      {5, 0.0, R"({"label":"x","used":5.0,"limit":0.0,"remaining":null,"usedPercent":null,"unit":"requests"})"},
      {5, std::nullopt, R"({"label":"x","used":5.0,"limit":null,"remaining":null,"usedPercent":null,"unit":"requests"})"},
  };
  for (const auto& row : rows) {
    std::optional<double> remaining;
    // The caller supplies remaining. Here it is computed only for a positive limit and clamped at
    // zero, matching the rows' expected JSON.
    if (row.limit && *row.limit > 0) remaining = std::max(*row.limit - row.used, 0.0);
    EXPECT_EQ(dump_compact(usage_meter_json(new_usage_meter("x", row.used, row.limit, remaining, "requests"))),
              row.json);
  }
}

TEST(FirstTokenCount, FirstNonNegativeNumberWins) {
  struct Row {
    const char* object;
    std::uint64_t expected;
  } rows[] = {
      {R"({"input_tokens": -5, "inputTokens": 7})", 7},
      {R"({"input_tokens": 2.5})", 3},
      {R"({"input_tokens": 2.4999})", 2},
      {R"({"input_tokens": "9", "inputTokens": null, "prompt_tokens": 4})", 4},
      {R"({"input_tokens": 3, "inputTokens": 7})", 3},  // only the first match counts
      {R"({"input_tokens": 18446744073709551615})", UINT64_MAX},
      {R"({"input_tokens": 1e300})", UINT64_MAX},
      {R"({"input_tokens": -0.0})", 0},
      {R"({"other": 5})", 0},
      {R"([1, 2])", 0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(first_token_count(obj(row.object), {"input_tokens", "inputTokens", "prompt_tokens"}), row.expected)
        << row.object;
}

// Days before 1970 come from negative seconds (-1 → 1969-12-31). Years are padded to four digits
// ("0001"), and a five-digit year is written in full.
TEST(FormatUtcDay, ProlepticDatesWithPaddedYears) {
  EXPECT_EQ(format_utc_day(0), "1970-01-01");
  EXPECT_EQ(format_utc_day(1'700'000'000), "2023-11-14");
  EXPECT_EQ(format_utc_day(1'709'337'599), "2024-03-01");   // 23:59:59 on the day after 29 February
  EXPECT_EQ(format_utc_day(951'782'400), "2000-02-29");
  EXPECT_EQ(format_utc_day(-1), "1969-12-31");
  EXPECT_EQ(format_utc_day(-62'135'596'800), "0001-01-01");
  EXPECT_EQ(format_utc_day(253'402'300'800), "10000-01-01");
}

// Models are ranked by tokens, highest first, with the tie at 9 kept in name order. "default" is
// dropped despite its 100, and only six are kept. The ten days run 1970-01-02 to 1970-01-11, and
// the seven latest are kept in ascending order.
TEST(FinishProvider, TopSixModelsAndSevenLatestDays) {
  Tally models{{"a", 5}, {"b", 9}, {"c", 1}, {"d", 9}, {"default", 100}, {"e", 3}, {"f", 4}, {"g", 2}, {"h", 7}};
  Tally days;
  for (int d = 1; d <= 10; ++d) days[format_utc_day(d * 86400)] = static_cast<std::uint64_t>(d);
  ProviderUsage p;
  finish_provider(p, models, days);
  std::string names;
  for (const auto& m : p.models) names += m.name + "=" + std::to_string(m.tokens) + " ";
  EXPECT_EQ(names, "b=9 d=9 h=7 a=5 f=4 e=3 ");
  ASSERT_EQ(p.days.size(), 7u);
  EXPECT_EQ(p.days.front().day, "1970-01-05");
  EXPECT_EQ(p.days.back().day, "1970-01-11");
  EXPECT_EQ(p.days.back().tokens, 10u);
}

// The empty name and the zero count add nothing. 2 + UINT64_MAX saturates instead of wrapping to
// 1.
TEST(AddToTally, IgnoresEmptyNamesAndZeroCounts) {
  Tally t;
  add_to_tally(t, "", 5);
  add_to_tally(t, "m", 0);
  add_to_tally(t, "m", 2);
  add_to_tally(t, "m", UINT64_MAX);
  EXPECT_EQ(t, (Tally{{"m", UINT64_MAX}}));
}

// Known names map to fixed labels: "team" and "business" both give Business, "hobby" gives Free,
// and "pro_plus" and "pro-plus" both give Pro+. Unknown names keep their case and have underscores
// turned into spaces ("free_trial" → "free trial").
TEST(PlanDisplayName, KnownNamesAndTheFallback) {
  struct Row {
    const char* given;
    const char* shown;
  } rows[] = {{"pro", "Pro"},         {"team", "Business"}, {"free", "Free"},         {"ultra", "Ultra"},
              {"hobby", "Free"},      {"pro_plus", "Pro+"}, {"pro-plus", "Pro+"},     {"business", "Business"},
              {"Pro", "Pro"},         {"plus", "plus"},     {"free_trial", "free trial"}, {"", ""}};
  for (const auto& row : rows) EXPECT_EQ(plan_display_name(row.given), row.shown) << row.given;
}

// An absent provider has zeros, empty arrays, a null plan and an empty metric alongside its note.
// tokensUsed keeps the full 64-bit value instead of passing through a double.
TEST(ProviderJson, KeysInOrderAndAbsentEntriesEmpty) {
  EXPECT_EQ(dump_compact(provider_usage_json(absent_provider("codex", "Codex", "gone"))),
            R"({"id":"codex","name":"Codex","present":false,"plan":null,"meters":[],"tokensUsed":0,)"
            R"("inputTokens":0,"outputTokens":0,"requests":0,"models":[],"days":[],"metric":"","note":"gone"})");
  ProviderUsage p;
  p.id = "cursor";
  p.present = true;
  p.plan = "Pro";
  p.tokens_used = UINT64_MAX;
  p.models = {{"gpt", 3}};
  p.days = {{"2025-01-31", 3}};
  p.metric = "requests";
  const std::string text = dump_compact(provider_usage_json(p));
  EXPECT_NE(text.find(R"("tokensUsed":18446744073709551615)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("models":[{"name":"gpt","tokens":3}],"days":[{"day":"2025-01-31","tokens":3}],"metric":"requests","note":null})"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace quorvel

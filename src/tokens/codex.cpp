#include "tokens/cli_readers.hpp"

#include <algorithm>

#include "common/json_read.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

constexpr const char* kThreadQuery =
    "SELECT COALESCE(model, 'unknown'), COALESCE(tokens_used, 0), COALESCE(created_at, 0) FROM threads";

void count_threads(const fs::path& database, ProviderUsage& entry, Tally& models, Tally& days) {
  ReadOnlyDb db = open_db_read_only(database);
  if (!db) return;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), kThreadQuery, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return;
  }
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    if (sqlite3_column_type(stmt, 0) != SQLITE_TEXT || sqlite3_column_type(stmt, 1) != SQLITE_INTEGER ||
        sqlite3_column_type(stmt, 2) != SQLITE_INTEGER)
      continue;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    const std::string model(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
    const std::int64_t used = sqlite3_column_int64(stmt, 1);
    const std::int64_t created = sqlite3_column_int64(stmt, 2);
    const std::uint64_t tokens = used < 1 ? 0 : static_cast<std::uint64_t>(used);
    entry.tokens_used = saturating_add(entry.tokens_used, tokens);
    entry.requests += 1;
    add_to_tally(models, model, tokens);
    if (created >= 1) add_to_tally(days, format_utc_day(created), tokens);
  }
  sqlite3_finalize(stmt);
}

bool has_weekly_meter(const ProviderUsage& entry) {
  return std::any_of(entry.meters.begin(), entry.meters.end(),
                     [](const UsageMeter& m) { return m.label == "Weekly limit"; });
}

void read_session_line(const JsonIn& line, ProviderUsage& entry) {
  const JsonIn* payload = json_member(line, "payload");
  const JsonIn& event = payload ? *payload : line;
  if (json_text(event, "type") != "token_count" && !json_at_pointer(event, "/info/total_token_usage")) return;

  const JsonIn* info = json_member(event, "info");
  if (const JsonIn* totals = json_at_pointer(info ? *info : event, "/total_token_usage")) {
    entry.input_tokens = std::max(entry.input_tokens, first_token_count(*totals, {"input_tokens", "inputTokens"}));
    entry.output_tokens = std::max(entry.output_tokens, first_token_count(*totals, {"output_tokens", "outputTokens"}));
    entry.tokens_used = std::max(entry.tokens_used, first_token_count(*totals, {"total_tokens", "totalTokens"}));
  }

  const JsonIn* limits = json_member(event, "rate_limits");
  if (!limits) limits = json_member(line, "rate_limits");
  if (!limits) return;
  if (auto plan = json_text(*limits, "plan_type")) entry.plan = plan_display_name(*plan);
  if (const JsonIn* primary = json_member(*limits, "primary"))
    if (auto percent = json_number(*primary, "used_percent"); percent && !has_weekly_meter(entry))
      entry.meters.push_back(percent_meter("Weekly limit", *percent));
}

}  // namespace

ProviderUsage read_codex_usage(const TokenSources& sources) {
  ProviderUsage entry;
  auto folder = start_cli_provider(kCodexTool, sources, entry);
  if (!folder) return entry;

  Tally models, days;
  count_threads(*folder / "state_5.sqlite", entry, models, days);

  struct Log {
    fs::path path;
    std::optional<std::int64_t> modified;
  };
  std::vector<Log> logs;
  for (auto& path : find_log_files(*folder / "sessions", {"jsonl"}, 80)) {
    auto modified = file_modified_ns(path);
    logs.push_back({std::move(path), modified});
  }
  // Oldest first (unreadable times before every other), so the newest eight are the last.
  std::stable_sort(logs.begin(), logs.end(), [](const Log& a, const Log& b) { return a.modified < b.modified; });
  const std::size_t first = logs.size() > 8 ? logs.size() - 8 : 0;
  for (std::size_t i = logs.size(); i-- > first;)
    for_each_json_line(read_file_tail(logs[i].path, 256'000), [&](const JsonIn& line) { read_session_line(line, entry); });

  if (entry.tokens_used == 0 && entry.meters.empty()) entry.note = "No Codex threads on this PC yet.";
  finish_provider(entry, models, days);
  return entry;
}

}  // namespace quorvel

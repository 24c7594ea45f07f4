#include "tokens/cli_readers.hpp"

#include <algorithm>

#include "common/json_read.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

constexpr const char* kThreadQuery =
    "SELECT COALESCE(model, 'unknown'), COALESCE(tokens_used, 0), COALESCE(created_at, 0) FROM threads";

CodexThreads count_threads(const fs::path& database) {
  CodexThreads t;
  ReadOnlyDb db = open_db_read_only(database);
  if (!db) return t;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db.get(), kThreadQuery, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return t;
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
    t.tokens_used = saturating_add(t.tokens_used, tokens);
    t.requests += 1;
    add_to_tally(t.models, model, tokens);
    if (created >= 1) add_to_tally(t.days, format_utc_day(created), tokens);
  }
  sqlite3_finalize(stmt);
  return t;
}

// The thread table, read again only when the database or its write-ahead log changed.
const CodexThreads& cached_threads(const fs::path& database, std::optional<CodexThreads>& cache) {
  auto db = file_stamp(database);
  auto wal = file_stamp(fs::path(database.string() + "-wal"));
  if (!cache || cache->db != db || cache->wal != wal || !db) {
    cache = count_threads(database);
    cache->db = db;
    cache->wal = wal;
  }
  return *cache;
}

bool has_weekly_meter(const ProviderUsage& entry) {
  return std::any_of(entry.meters.begin(), entry.meters.end(),
                     [](const UsageMeter& m) { return m.label == "Weekly limit"; });
}

void add_session_line(CodexFileCounts& f, const JsonIn& line) {
  const JsonIn* payload = json_member(line, "payload");
  const JsonIn& event = payload ? *payload : line;
  if (json_text(event, "type") != "token_count" && !json_at_pointer(event, "/info/total_token_usage")) return;

  const JsonIn* info = json_member(event, "info");
  if (const JsonIn* totals = json_at_pointer(info ? *info : event, "/total_token_usage")) {
    f.input_tokens = std::max(f.input_tokens, first_token_count(*totals, {"input_tokens", "inputTokens"}));
    f.output_tokens = std::max(f.output_tokens, first_token_count(*totals, {"output_tokens", "outputTokens"}));
    f.tokens_used = std::max(f.tokens_used, first_token_count(*totals, {"total_tokens", "totalTokens"}));
  }

  const JsonIn* limits = json_member(event, "rate_limits");
  if (!limits) limits = json_member(line, "rate_limits");
  if (!limits) return;
  if (auto plan = json_text(*limits, "plan_type")) f.plan = plan_display_name(*plan);
  if (const JsonIn* primary = json_member(*limits, "primary"))
    if (auto percent = json_number(*primary, "used_percent"); percent && !f.weekly_percent) f.weekly_percent = *percent;
}

}  // namespace

CodexLogCache::CodexLogCache() : files(add_session_line) {}

ProviderUsage read_codex_usage(const TokenSources& sources) {
  CodexLogCache cache;
  return read_codex_usage(sources, cache);
}

ProviderUsage read_codex_usage(const TokenSources& sources, CodexLogCache& cache) {
  ProviderUsage entry;
  auto folder = start_cli_provider(kCodexTool, sources, entry);
  if (!folder) return entry;

  const CodexThreads& threads = cached_threads(*folder / "state_5.sqlite", cache.threads);
  entry.tokens_used = threads.tokens_used;
  entry.requests = threads.requests;

  struct Log {
    fs::path path;
    std::optional<FileStamp> stamp;
  };
  std::vector<Log> logs;
  for (auto& path : find_log_files(*folder / "sessions", {"jsonl"}, 80, sources.deadline)) {
    auto stamp = file_stamp(path);
    logs.push_back({std::move(path), stamp});
  }
  // Oldest first (unreadable times before every other), so the newest eight are the last.
  const auto modified = [](const Log& log) {
    return log.stamp ? std::optional<std::int64_t>(log.stamp->modified_ns) : std::nullopt;
  };
  std::stable_sort(logs.begin(), logs.end(), [&](const Log& a, const Log& b) { return modified(a) < modified(b); });
  const std::size_t first = logs.size() > 8 ? logs.size() - 8 : 0;
  cache.files.begin_collection();
  // Newest first: the first weekly meter read wins, the last plan read stays.
  for (std::size_t i = logs.size(); i-- > first;) {
    if (sources.deadline.passed()) break;
    if (!logs[i].stamp) continue;
    const CodexFileCounts& f = cache.files.read(logs[i].path, *logs[i].stamp, 256'000);
    entry.input_tokens = std::max(entry.input_tokens, f.input_tokens);
    entry.output_tokens = std::max(entry.output_tokens, f.output_tokens);
    entry.tokens_used = std::max(entry.tokens_used, f.tokens_used);
    if (f.plan) entry.plan = f.plan;
    if (f.weekly_percent && !has_weekly_meter(entry)) entry.meters.push_back(percent_meter("Weekly limit", *f.weekly_percent));
  }
  cache.files.end_collection();

  if (entry.tokens_used == 0 && entry.meters.empty()) entry.note = "No Codex threads on this PC yet.";
  finish_provider(entry, threads.models, threads.days);
  return entry;
}

}  // namespace quorvel

/*
 * Sums token usage from Claude Code session logs into a ProviderUsage. add_claude_line turns one
 * JSON line into counts for its file. ClaudeLogCache holds the file reader that applies it, and a
 * caller can keep the cache from call to call. read_claude_usage walks the jsonl files under the
 * projects folder, keeps those stamped within 45 days, and merges their totals, model tallies and
 * day tallies.
 */
#include "common/json_read.hpp"
#include "tokens/cli_readers.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

void add_claude_line(ClaudeFileCounts& c, const JsonIn& line) {
  const JsonIn* usage = json_member(line, "usage");
  // usage is looked up at the top level first, then under message.
  if (!usage) usage = json_at_pointer(line, "/message/usage");
  if (!usage) return;
  const auto input = first_token_count(*usage, {"input_tokens", "inputTokens", "prompt_tokens"});
  const auto output = first_token_count(*usage, {"output_tokens", "outputTokens", "completion_tokens"});
  const auto cache = first_token_count(
      *usage, {"cache_read_input_tokens", "cache_creation_input_tokens", "cached_tokens", "cached"});
  const auto total = first_token_count(*usage, {"total_tokens", "totalTokens", "total"});
  // Takes the larger of the reported total and input + output + cache: input 100, output 50 and
  // cache 20 with total 150 counts 170.
  const auto tokens = std::max(total, saturating_add(saturating_add(input, output), cache));
  // Lines without tokens are not counted as requests.
  if (tokens == 0) return;
  c.input_tokens = saturating_add(c.input_tokens, input);
  c.output_tokens = saturating_add(c.output_tokens, output);
  c.tokens_used = saturating_add(c.tokens_used, tokens);
  c.requests += 1;
  add_to_tally(c.models, line_model_name(line), tokens);
  // Lines without a date count on the file's day, which is known only when the counts are used.
  const std::string day = line_day(line, std::string());
  if (day.empty())
    c.undated_tokens = saturating_add(c.undated_tokens, tokens);
  else
    add_to_tally(c.days, day, tokens);
}

}  // namespace

ClaudeLogCache::ClaudeLogCache() : files(add_claude_line) {}

// A fresh cache each call, so nothing carries over between calls of this overload.
ProviderUsage read_claude_usage(const TokenSources& sources) {
  ClaudeLogCache cache;
  return read_claude_usage(sources, cache);
}

ProviderUsage read_claude_usage(const TokenSources& sources, ClaudeLogCache& cache) {
  ProviderUsage entry;
  auto folder = start_cli_provider(kClaudeTool, sources, entry);
  if (!folder) return entry;

  const fs::path projects = *folder / "projects";
  // Falls back to the tool folder itself when there is no projects subfolder.
  const fs::path root = path_exists(projects) ? projects : *folder;
  Tally models, days;
  // begin_collection and end_collection bracket every read of this pass on the shared cache.
  cache.files.begin_collection();
  for (const fs::path& file : find_log_files(root, {"jsonl"}, 200, sources.deadline)) {
    // The deadline is checked again for each file, so a slow pass returns partial totals.
    if (sources.deadline.passed()) break;
    const auto stamp = file_stamp(file);
    if (!stamp || !stamped_within_days(*stamp, 45, sources.now_ms)) continue;
    const ClaudeFileCounts& c = cache.files.read(file, *stamp, 2'000'000);
    if (c.requests == 0) continue;
    entry.input_tokens = saturating_add(entry.input_tokens, c.input_tokens);
    entry.output_tokens = saturating_add(entry.output_tokens, c.output_tokens);
    entry.tokens_used = saturating_add(entry.tokens_used, c.tokens_used);
    entry.requests += c.requests;
    for (const auto& [name, count] : c.models) add_to_tally(models, name, count);
    for (const auto& [day, count] : c.days) add_to_tally(days, day, count);
    // A file's undated tokens count on the day of its stamp.
    add_to_tally(days, stamp_day_key(*stamp), c.undated_tokens);
  }
  cache.files.end_collection();
  // Files that exist but hold no counted requests still lead to this note.
  if (entry.requests == 0) entry.note = "No Claude Code sessions on this PC yet.";
  finish_provider(entry, models, days);
  return entry;
}

}  // namespace quorvel

#include "tokens/cli_readers.hpp"

#include "common/json_read.hpp"

namespace quorvel {
namespace fs = std::filesystem;

ProviderUsage read_claude_usage(const TokenSources& sources) {
  ProviderUsage entry;
  auto folder = start_cli_provider(kClaudeTool, sources, entry);
  if (!folder) return entry;

  const fs::path projects = *folder / "projects";
  const fs::path root = path_exists(projects) ? projects : *folder;
  Tally models, days;
  for (const fs::path& file : find_log_files(root, {"jsonl"}, 200)) {
    if (!modified_within_days(file, 45, sources.now_ms)) continue;
    const std::string file_day = file_day_key(file);
    for_each_json_line(read_file_tail(file, 2'000'000), [&](const JsonIn& line) {
      const JsonIn* usage = json_member(line, "usage");
      if (!usage) usage = json_at_pointer(line, "/message/usage");
      if (!usage) return;
      const auto input = first_token_count(*usage, {"input_tokens", "inputTokens", "prompt_tokens"});
      const auto output = first_token_count(*usage, {"output_tokens", "outputTokens", "completion_tokens"});
      const auto cache = first_token_count(
          *usage, {"cache_read_input_tokens", "cache_creation_input_tokens", "cached_tokens", "cached"});
      const auto total = first_token_count(*usage, {"total_tokens", "totalTokens", "total"});
      const auto tokens = std::max(total, saturating_add(saturating_add(input, output), cache));
      if (tokens == 0) return;
      entry.input_tokens = saturating_add(entry.input_tokens, input);
      entry.output_tokens = saturating_add(entry.output_tokens, output);
      entry.tokens_used = saturating_add(entry.tokens_used, tokens);
      entry.requests += 1;
      add_to_tally(models, line_model_name(line), tokens);
      add_to_tally(days, line_day(line, file_day), tokens);
    });
  }
  if (entry.requests == 0) entry.note = "No Claude Code sessions on this PC yet.";
  finish_provider(entry, models, days);
  return entry;
}

}  // namespace quorvel

#include "tokens/cli_readers.hpp"

#include <unordered_map>

#include "common/json_read.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

// What one message added, so that a later, larger sighting of it can take its place whole.
struct Counted {
  std::uint64_t tokens = 0;
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::string model;
  std::string day;
};

void take_from_tally(Tally& tally, const std::string& name, std::uint64_t count) {
  auto it = tally.find(name);
  if (it == tally.end()) return;
  it->second = it->second > count ? it->second - count : 0;
  if (it->second == 0) tally.erase(it);
}

std::uint64_t minus_floor(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

bool is_session_file(const fs::path& path) {
  return path.filename().string().starts_with("session-") || file_extension(path) == "jsonl";
}

}  // namespace

ProviderUsage read_gemini_usage(const TokenSources& sources) {
  ProviderUsage entry;
  auto folder = start_cli_provider(kGeminiTool, sources, entry);
  if (!folder) return entry;

  Tally models, days;
  std::unordered_map<std::string, Counted> seen;
  auto add = [&](const Counted& c) {
    entry.tokens_used = saturating_add(entry.tokens_used, c.tokens);
    entry.input_tokens = saturating_add(entry.input_tokens, c.input);
    entry.output_tokens = saturating_add(entry.output_tokens, c.output);
    add_to_tally(models, c.model, c.tokens);
    add_to_tally(days, c.day, c.tokens);
  };

  for (const fs::path& file : find_log_files(*folder, {"jsonl", "json"}, 80)) {
    if (!is_session_file(file) || !modified_within_days(file, 90, sources.now_ms)) continue;
    const std::string file_day = file_day_key(file);
    for_each_json_line(read_file_tail(file, 1'500'000), [&](const JsonIn& line) {
      const JsonIn* tokens = json_member(line, "tokens");
      if (!tokens) return;
      Counted c;
      c.input = first_token_count(*tokens, {"input", "input_tokens", "prompt"});
      c.output = first_token_count(*tokens, {"output", "output_tokens"});
      const auto total = first_token_count(*tokens, {"total", "total_tokens"});
      c.tokens = std::max(total, saturating_add(c.input, c.output));
      if (c.tokens == 0) return;
      c.model = line_model_name(line);
      c.day = line_day(line, file_day);

      auto id = json_text(line, "id");
      if (id && !id->empty()) {
        auto it = seen.find(*id);
        if (it != seen.end()) {
          if (it->second.tokens >= c.tokens) return;
          // Seen before with less: this sighting replaces the earlier one, still one request.
          const Counted& old = it->second;
          entry.tokens_used = minus_floor(entry.tokens_used, old.tokens);
          entry.input_tokens = minus_floor(entry.input_tokens, old.input);
          entry.output_tokens = minus_floor(entry.output_tokens, old.output);
          take_from_tally(models, old.model, old.tokens);
          take_from_tally(days, old.day, old.tokens);
          add(c);
          it->second = std::move(c);
          return;
        }
        add(c);
        entry.requests += 1;
        seen.emplace(*id, std::move(c));
        return;
      }
      add(c);
      entry.requests += 1;
    });
  }
  if (entry.tokens_used == 0) entry.note = "No Gemini CLI sessions with token counts yet.";
  finish_provider(entry, models, days);
  return entry;
}

}  // namespace quorvel

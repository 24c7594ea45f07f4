#include "common/json_read.hpp"
#include "tokens/cli_readers.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

bool is_session_file(const fs::path& path) {
  return path.filename().string().starts_with("session-") || file_extension(path) == "jsonl";
}

void add_gemini_line(GeminiFileCounts& f, const JsonIn& line) {
  const JsonIn* tokens = json_member(line, "tokens");
  if (!tokens) return;
  GeminiCounted c;
  c.input = first_token_count(*tokens, {"input", "input_tokens", "prompt"});
  c.output = first_token_count(*tokens, {"output", "output_tokens"});
  const auto total = first_token_count(*tokens, {"total", "total_tokens"});
  c.tokens = std::max(total, saturating_add(c.input, c.output));
  if (c.tokens == 0) return;
  c.model = line_model_name(line);
  if (std::string day = line_day(line, std::string()); !day.empty()) c.day = std::move(day);

  auto id = json_text(line, "id");
  if (id && !id->empty()) {
    auto it = f.by_id.find(*id);
    if (it == f.by_id.end()) {
      f.order.push_back(*id);
      f.by_id.emplace(*id, std::move(c));
    } else if (c.tokens > it->second.tokens) {
      it->second = std::move(c);  // a later, larger sighting of the message takes its place
    }
    return;
  }
  f.tokens = saturating_add(f.tokens, c.tokens);
  f.input = saturating_add(f.input, c.input);
  f.output = saturating_add(f.output, c.output);
  f.requests += 1;
  add_to_tally(f.models, c.model, c.tokens);
  if (c.day)
    add_to_tally(f.days, *c.day, c.tokens);
  else
    f.undated_tokens = saturating_add(f.undated_tokens, c.tokens);
}

// A message's counts with its day settled: the file's day when the line had none.
struct Settled {
  GeminiCounted counted;
  std::string day;
};

}  // namespace

GeminiLogCache::GeminiLogCache() : files(add_gemini_line) {}

ProviderUsage read_gemini_usage(const TokenSources& sources) {
  GeminiLogCache cache;
  return read_gemini_usage(sources, cache);
}

ProviderUsage read_gemini_usage(const TokenSources& sources, GeminiLogCache& cache) {
  ProviderUsage entry;
  auto folder = start_cli_provider(kGeminiTool, sources, entry);
  if (!folder) return entry;

  Tally models, days;
  // Every message counts once, with its first sighting of the largest count over all files in
  // the order they are read.
  std::vector<std::string> order;
  std::unordered_map<std::string, Settled> messages;
  cache.files.begin_collection();
  for (const fs::path& file : find_log_files(*folder, {"jsonl", "json"}, 80, sources.deadline)) {
    if (sources.deadline.passed()) break;
    if (!is_session_file(file)) continue;
    const auto stamp = file_stamp(file);
    if (!stamp || !stamped_within_days(*stamp, 90, sources.now_ms)) continue;
    const GeminiFileCounts& f = cache.files.read(file, *stamp, 1'500'000);
    const std::string file_day = stamp_day_key(*stamp);
    entry.tokens_used = saturating_add(entry.tokens_used, f.tokens);
    entry.input_tokens = saturating_add(entry.input_tokens, f.input);
    entry.output_tokens = saturating_add(entry.output_tokens, f.output);
    entry.requests += f.requests;
    for (const auto& [name, count] : f.models) add_to_tally(models, name, count);
    for (const auto& [day, count] : f.days) add_to_tally(days, day, count);
    add_to_tally(days, file_day, f.undated_tokens);
    for (const std::string& id : f.order) {
      const GeminiCounted& c = f.by_id.at(id);
      auto it = messages.find(id);
      if (it == messages.end()) {
        order.push_back(id);
        messages.emplace(id, Settled{c, c.day.value_or(file_day)});
      } else if (c.tokens > it->second.counted.tokens) {
        it->second = Settled{c, c.day.value_or(file_day)};
      }
    }
  }
  cache.files.end_collection();
  for (const std::string& id : order) {
    const Settled& m = messages.at(id);
    entry.tokens_used = saturating_add(entry.tokens_used, m.counted.tokens);
    entry.input_tokens = saturating_add(entry.input_tokens, m.counted.input);
    entry.output_tokens = saturating_add(entry.output_tokens, m.counted.output);
    entry.requests += 1;
    add_to_tally(models, m.counted.model, m.counted.tokens);
    add_to_tally(days, m.day, m.counted.tokens);
  }
  if (entry.tokens_used == 0) entry.note = "No Gemini CLI sessions with token counts yet.";
  finish_provider(entry, models, days);
  return entry;
}

}  // namespace quorvel

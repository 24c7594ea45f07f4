#pragma once
// The command-line tools, read from their files in the home folder: Claude Code's session logs,
// Codex's thread database and session logs, Gemini CLI's session logs. Each reader can keep what
// it read in a cache between collections; without one it reads everything afresh.
#include <unordered_map>

#include "tokens/local_data.hpp"
#include "tokens/records.hpp"
#include "tokens/tail_cache.hpp"

namespace quorvel {

// What one Claude Code log's tail counts.
struct ClaudeFileCounts {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t tokens_used = 0;
  std::uint64_t requests = 0;
  Tally models;
  Tally days;                       // lines with a date
  std::uint64_t undated_tokens = 0;  // lines that count on the file's day
};

struct ClaudeLogCache {
  ClaudeLogCache();
  TailCache<ClaudeFileCounts> files;
};

// One Gemini CLI message sighting: what it counts and where.
struct GeminiCounted {
  std::uint64_t tokens = 0;
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::string model;
  std::optional<std::string> day;  // none: the file's day
};

// What one Gemini CLI log's tail holds: per message id the first sighting with the largest
// count, in the order the ids were first seen, and the lines without an id, summed.
struct GeminiFileCounts {
  std::vector<std::string> order;
  std::unordered_map<std::string, GeminiCounted> by_id;
  std::uint64_t tokens = 0;
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t requests = 0;
  Tally models;
  Tally days;
  std::uint64_t undated_tokens = 0;
};

struct GeminiLogCache {
  GeminiLogCache();
  TailCache<GeminiFileCounts> files;
};

// What one Codex session log's tail holds.
struct CodexFileCounts {
  std::uint64_t input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t tokens_used = 0;
  std::optional<std::string> plan;        // the last one
  std::optional<double> weekly_percent;  // the first one
};

// Codex's thread table as last read, with the stamps of the database and its write-ahead log.
struct CodexThreads {
  std::optional<FileStamp> db;
  std::optional<FileStamp> wal;
  std::uint64_t tokens_used = 0;
  std::uint64_t requests = 0;
  Tally models;
  Tally days;
};

struct CodexLogCache {
  CodexLogCache();
  TailCache<CodexFileCounts> files;
  std::optional<CodexThreads> threads;
};

ProviderUsage read_claude_usage(const TokenSources& sources);
ProviderUsage read_claude_usage(const TokenSources& sources, ClaudeLogCache& cache);
ProviderUsage read_codex_usage(const TokenSources& sources);
ProviderUsage read_codex_usage(const TokenSources& sources, CodexLogCache& cache);
ProviderUsage read_gemini_usage(const TokenSources& sources);
ProviderUsage read_gemini_usage(const TokenSources& sources, GeminiLogCache& cache);

}  // namespace quorvel

#pragma once
// The command-line tools, read from their files in the home folder: Claude Code's session logs,
// Codex's thread database and session logs, Gemini CLI's session logs.
#include "tokens/local_data.hpp"
#include "tokens/records.hpp"

namespace quorvel {

ProviderUsage read_claude_usage(const TokenSources& sources);
ProviderUsage read_codex_usage(const TokenSources& sources);
ProviderUsage read_gemini_usage(const TokenSources& sources);

}  // namespace quorvel

// What the AI tools leave on disk and what their services answer, as a damaged, hand-edited or
// hostile file or reply could hold it. The first byte picks the reader:
//   0-2  a Claude Code, Codex or Gemini CLI session log. The log is read fresh, and also
//        incrementally: its first part, then again after the rest was appended. Both must give
//        the same usage, since the cache only saves work.
//   3    a usage service's JSON reply, read for plan meters and usage buckets
//   4    a session token, read for the user id it carries
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "common/json_read.hpp"
#include "tokens/cli_readers.hpp"
#include "tokens/cursor.hpp"
#include "tokens/records.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quorvel;

fs::path& home() {
  static fs::path* const folder = new fs::path();
  return *folder;
}

void write_file(const fs::path& path, std::string_view bytes, std::ios::openmode mode) {
  std::ofstream out(path, std::ios::binary | mode);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

template <class Cache, class Read>
void read_log(const fs::path& log, std::string_view text, Read read) {
  TokenSources sources;
  sources.home = home();
  sources.now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch()).count();
  const std::size_t cut = text.empty() ? 0 : static_cast<unsigned char>(text[0]) * text.size() / 256;

  Cache cache;
  write_file(log, text.substr(0, cut), std::ios::trunc);
  (void)read(sources, cache);
  write_file(log, text.substr(cut), std::ios::app);
  const std::string incremental = dump_compact(provider_usage_json(read(sources, cache)));
  Cache fresh;
  const std::string whole = dump_compact(provider_usage_json(read(sources, fresh)));
  if (incremental != whole) __builtin_trap();
  fs::remove(log);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  home() = fs::temp_directory_path() / ("quorvel-token-fuzz-" + std::to_string(::getpid()));
  for (const char* sub : {".claude/projects/p", ".codex/sessions/2026/01/01", ".gemini/tmp/h/chats"})
    fs::create_directories(home() / sub);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(home(), ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto claude = [](const TokenSources& s, ClaudeLogCache& c) { return read_claude_usage(s, c); };
  const auto codex = [](const TokenSources& s, CodexLogCache& c) { return read_codex_usage(s, c); };
  const auto gemini = [](const TokenSources& s, GeminiLogCache& c) { return read_gemini_usage(s, c); };
  switch (data[0] % 5) {
    case 0: read_log<ClaudeLogCache>(home() / ".claude/projects/p/s.jsonl", text, claude); break;
    case 1: read_log<CodexLogCache>(home() / ".codex/sessions/2026/01/01/rollout-1.jsonl", text, codex); break;
    case 2: read_log<GeminiLogCache>(home() / ".gemini/tmp/h/chats/session-1.jsonl", text, gemini); break;
    case 3:
      if (auto reply = parse_json(text)) {
        for (const auto& meter : cursor_plan_meters(*reply)) (void)usage_meter_json(meter);
        if (reply->is_object())
          for (const auto& [name, value] : reply->items())
            if (auto meter = cursor_bucket_meter(name, value)) (void)usage_meter_json(*meter);
      }
      break;
    default: (void)cursor_user_id(text); break;
  }
  return 0;
}

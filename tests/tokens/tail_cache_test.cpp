// The readers with a cache kept between collections give what a fresh read gives, and read only
// what changed: unchanged files not at all, grown files from their last unfinished line.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.hpp"
#include "token_fixtures.hpp"
#include "tokens/cli_readers.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// With an empty day the line has no timestamp, so the reader dates it by the file's modification
// day. output_tokens is always 1.
std::string claude_line(const std::string& model, int tokens, const std::string& day = "2025-03-08") {
  std::string stamp = day.empty() ? "" : R"("timestamp":")" + day + R"(T10:00:00Z",)";
  return "{" + stamp + R"("message":{"model":")" + model + R"(","usage":{"input_tokens":)" + std::to_string(tokens) +
         R"(,"output_tokens":1}}})" "\n";
}

// Binary append mode puts the bytes at the end exactly as given, with no newline translation.
void append(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::app) << text; }

// Every test gets a home in its own temporary folder, a fixed "now", and one Claude cache that
// persists across all of that test's reads.
class CachedReaders : public ::testing::Test {
 protected:
  CachedReaders() {
    sources_.home = dir_.path();
    sources_.now_ms = kNowMs;
  }
  fs::path claude_log(const std::string& name) const { return dir_.path() / ".claude/projects/p" / name; }
  void touch(const fs::path& path, std::int64_t seconds) { set_modified(path, seconds); }

  // The cached reading must equal a fresh one.
  std::string claude_matches_fresh() {
    // Returns the cached result's JSON so a test can compare it with a later collection's.
    const std::string cached = dump_compact(provider_usage_json(read_claude_usage(sources_, claude_)));
    EXPECT_EQ(cached, dump_compact(provider_usage_json(read_claude_usage(sources_))));
    return cached;
  }
  // Counts files the cache read from their start, cumulatively over the cache's life.
  std::uint64_t whole_reads() const { return claude_.files.whole_reads(); }

  TempDir dir_;
  TokenSources sources_;
  ClaudeLogCache claude_;
};

TEST_F(CachedReaders, ClaudeFollowsEveryKindOfChangeAndReadsOnlyWhatChanged) {
  const fs::path a = claude_log("a.jsonl");
  const fs::path b = claude_log("b.jsonl");
  // "a" holds one dated and one undated line. Both files are a day old, inside the window, so the
  // first collection reads each one whole: 2.
  write_text(a, claude_line("opus", 10) + claude_line("opus", 20, ""));
  write_text(b, claude_line("sonnet", 5));
  touch(a, kNowSeconds - kDay);
  touch(b, kNowSeconds - kDay);
  claude_matches_fresh();
  EXPECT_EQ(whole_reads(), 2u);

  struct Step {
    const char* what;
    std::function<void()> change;
    std::uint64_t whole_reads_after;  // cumulative
  };
  // The counts are cumulative. Appends, a half-written line and its completion add no whole read.
  // A rewrite to other, larger content and a truncation each add one. The recreated "b" adds one,
  // and a removal adds none.
  const Step steps[] = {
      {"nothing changed: nothing is read", [] {}, 2},
      {"lines appended: read from where the file was left",
       [&] { append(a, claude_line("haiku", 7)); touch(a, kNowSeconds - kDay + 60); }, 2},
      {"an unfinished line, then its end",
       [&] {
         const std::string line = claude_line("haiku", 9, "");
         // The first 30 bytes end mid-line; that piece must not be counted until the rest arrives,
         // and then only once.
         append(a, line.substr(0, 30));
         touch(a, kNowSeconds - kDay + 120);
       },
       2},
      {"the unfinished line completed",
       [&] {
         const std::string line = claude_line("haiku", 9, "");
         append(a, line.substr(30));
         touch(a, kNowSeconds - 60);  // a new day for the lines without a date
       },
       2},
      {"rewritten in place with other text, larger: read whole",
       [&] { write_text(a, claude_line("opus", 1) + claude_line("opus", 2) + claude_line("opus", 3) + claude_line("x", 4) + claude_line("y", 5)); touch(a, kNowSeconds - 30); }, 3},
      {"cut short: read whole", [&] { write_text(a, claude_line("opus", 1)); touch(a, kNowSeconds - 20); }, 4},
      {"bytes that are not UTF-8 appended: the file gives nothing",
       [&] { append(a, std::string("{\"x\":\"\xff\"}\n")); touch(a, kNowSeconds - 10); }, 4},
      {"replaced by a new file under the same name",
       [&] {
         // The path stays the same, but the file behind it is new, and the test expects it read
         // whole once.
         fs::remove(b);
         write_text(b, claude_line("sonnet", 6));
         touch(b, kNowSeconds - kDay + 5);
       },
       5},
      {"a file removed", [&] { fs::remove(b); }, 5},
  };
  // SCOPED_TRACE labels any failure with the step's description.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    claude_matches_fresh();
    EXPECT_EQ(whole_reads(), step.whole_reads_after);
  }
}

// Almost two million bytes of lines, then ten more lines and a 20,000-byte line of spaces. Growing
// past the part the reader keeps changes the result, because the oldest lines fall out. The cache
// answers with one more whole read, for a total of two.
TEST_F(CachedReaders, AFileGrowingPastItsTailIsReadWholeAndDropsItsOldestLines) {
  const fs::path a = claude_log("big.jsonl");
  std::string text;
  for (int i = 0; text.size() < 1'990'000; ++i) text += claude_line("opus", i + 1);
  write_text(a, text);
  touch(a, kNowSeconds - kDay);
  const std::string before = claude_matches_fresh();
  append(a, claude_line("opus", 1) + claude_line("opus", 1) + claude_line("opus", 1) + claude_line("opus", 1) +
                claude_line("opus", 1) + claude_line("opus", 1) + claude_line("opus", 1) + claude_line("opus", 1) +
                claude_line("opus", 1) + claude_line("opus", 1) + std::string(20'000, ' ') + "\n");
  touch(a, kNowSeconds - kDay + 1);
  EXPECT_NE(claude_matches_fresh(), before);
  EXPECT_EQ(whole_reads(), 2u);
}

TEST_F(CachedReaders, GeminiAndCodexMatchAFreshReadAcrossAppends) {
  GeminiLogCache gemini;
  CodexLogCache codex;
  const fs::path g1 = dir_.path() / ".gemini/tmp/x/session-1.json";
  const fs::path g2 = dir_.path() / ".gemini/tmp/y/chat.jsonl";
  const fs::path c1 = dir_.path() / ".codex/sessions/2025/a.jsonl";
  // A Gemini message with an id, a model and input tokens.
  const auto gline = [](const std::string& id, int tokens, const std::string& model) {
    return R"({"id":")" + id + R"(","model":")" + model + R"(","timestamp":"2025-03-07T01:00:00Z","tokens":{"input":)" +
           std::to_string(tokens) + "}}\n";
  };
  // A Codex token_count event carrying a running total, a plan and a used percentage.
  const auto cline = [](int total, int percent, const std::string& plan) {
    return R"({"payload":{"type":"token_count","info":{"total_token_usage":{"total_tokens":)" + std::to_string(total) +
           R"(}},"rate_limits":{"plan_type":")" + plan + R"(","primary":{"used_percent":)" + std::to_string(percent) +
           "}}}}\n";
  };
  write_text(g1, gline("m1", 100, "pro") + gline("m2", 5, "flash"));
  write_text(g2, gline("m1", 80, "pro") + R"({"tokens":{"total":9}})" "\n");
  write_text(c1, cline(500, 40, "plus"));
  make_db(dir_.path() / ".codex/state_5.sqlite",
          "CREATE TABLE threads(model TEXT, tokens_used INTEGER, created_at INTEGER);"
          "INSERT INTO threads VALUES('gpt-5', 300, 1741000000);");
  for (const auto& f : {g1, g2, c1}) touch(f, kNowSeconds - kDay);

  const auto check = [&] {
    EXPECT_EQ(dump_compact(provider_usage_json(read_gemini_usage(sources_, gemini))),
              dump_compact(provider_usage_json(read_gemini_usage(sources_))));
    EXPECT_EQ(dump_compact(provider_usage_json(read_codex_usage(sources_, codex))),
              dump_compact(provider_usage_json(read_codex_usage(sources_))));
  };
  check();
  // A message seen again with more tokens in a later file, one without an id, a larger total.
  append(g2, gline("m1", 150, "ultra") + gline("m2", 5, "flash") + R"({"tokens":{"total":4}})" "\n");
  append(c1, cline(900, 55, "pro"));
  touch(g2, kNowSeconds - 100);
  touch(c1, kNowSeconds - 100);
  check();
  // m1 and m2 count once each by id, although both appear again. Each line without an id counts
  // separately, giving 4.
  EXPECT_EQ(read_gemini_usage(sources_, gemini).requests, 4u);  // m1, m2 and two without an id
  // Two Gemini files and one Codex log were read whole at first, and their appends added no whole
  // reads.
  EXPECT_EQ(gemini.files.whole_reads(), 2u);
  EXPECT_EQ(codex.files.whole_reads(), 1u);
  // The thread table is read again when it changes.
  make_db(dir_.path() / ".codex/state_5.sqlite", "INSERT INTO threads VALUES('gpt-5', 1000, 1741100000);");
  check();
  EXPECT_EQ(read_codex_usage(sources_, codex).requests, 2u);
}

// A FIFO named like a log sits among the real logs. The reader skips it without blocking and still
// counts the one real line.
TEST_F(CachedReaders, AFifoWhereALogShouldBeIsSkippedWithoutWaiting) {
  const fs::path fifo = claude_log("pipe.jsonl");
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_text(claude_log("a.jsonl"), claude_line("opus", 10));
  touch(claude_log("a.jsonl"), kNowSeconds - kDay);
  EXPECT_EQ(read_claude_usage(sources_, claude_).requests, 1u);
}

}  // namespace
}  // namespace quorvel

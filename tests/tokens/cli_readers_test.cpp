// Claude Code, Codex and Gemini CLI over fixture home folders.
#include "tokens/cli_readers.hpp"

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "token_fixtures.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Joins each model as name=tokens plus a space, in the order p.models holds them, so a comparison
// checks both content and order.
std::string models_of(const ProviderUsage& p) {
  std::string out;
  for (const auto& m : p.models) out += m.name + "=" + std::to_string(m.tokens) + " ";
  return out;
}

// Same as models_of, for the days, as day=tokens.
std::string days_of(const ProviderUsage& p) {
  std::string out;
  for (const auto& d : p.days) out += d.day + "=" + std::to_string(d.tokens) + " ";
  return out;
}

// Each test gets an empty temporary home and the fixed now kNowMs. The age windows and the
// modification-day fallback therefore give the same result on every run.
class HomeTest : public ::testing::Test {
 protected:
  HomeTest() { sources_.home = dir_.path(); sources_.now_ms = kNowMs; }
  fs::path home() const { return dir_.path(); }
  // A log modified a day before "now", so it is within every reader's age window.
  fs::path log(const fs::path& relative, const std::string& text, std::int64_t modified = kNowSeconds - kDay) {
    write_text(home() / relative, text);
    set_modified(home() / relative, modified);
    return home() / relative;
  }
  TempDir dir_;
  TokenSources sources_;
};

// ---- Claude Code ----

using ClaudeTest = HomeTest;

// opus is 10 input + 3000 cache read + 5 output = 3015; the 200 cache-creation tokens are not in
// that sum. sonnet takes its total_tokens of 50 as given. A model that is not a string becomes
// unknown, with prompt 4 + completion 6 = 10, and the "total" key is ignored. A line without a
// timestamp takes the file's modification day. The line without usage adds no request, and neither
// does the one with 0 input and -3 output.
TEST_F(ClaudeTest, CountsUsageLinesByModelAndDay) {
  log(".claude/projects/app/one.jsonl",
      R"({"timestamp":"2025-03-01T23:59:59Z","message":{"model":"opus","usage":{"input_tokens":10,"cache_creation_input_tokens":200,"cache_read_input_tokens":3000,"output_tokens":5}}})"
      "\n"
      R"({"model":"sonnet","usage":{"total_tokens":50}})"
      "\n"
      R"({"model":7,"usage":{"prompt_tokens":4,"completion_tokens":6,"total":3}})"
      "\n"
      R"({"model":"","usage":{"input_tokens":1}})"
      "\n"
      R"({"type":"summary","message":{"content":"no usage here"}})"
      "\n"
      R"({"model":"opus","usage":{"input_tokens":0,"output_tokens":-3}})"
      "\n",
      kNowSeconds - kDay);  // the file's day: 2025-03-09

  ProviderUsage p = read_claude_usage(sources_);
  EXPECT_TRUE(p.present);
  EXPECT_EQ(p.tokens_used, 3015u + 50 + 10 + 1);
  EXPECT_EQ(p.input_tokens, 10u + 4 + 1);
  EXPECT_EQ(p.output_tokens, 5u + 6);
  EXPECT_EQ(p.requests, 4u);
  EXPECT_EQ(models_of(p), "opus=3015 sonnet=50 unknown=10 ");
  EXPECT_EQ(days_of(p), "2025-03-01=3015 2025-03-09=61 ");
  EXPECT_EQ(p.metric, "");
  EXPECT_EQ(p.note, std::nullopt);
}

// The window is inclusive: a log exactly 45 days old is read, and one 46 days old is not. The
// usage lands on the log's modification day.
TEST_F(ClaudeTest, SkipsLogsOlderThan45Days) {
  const std::string line = R"({"usage":{"input_tokens":7}})" "\n";
  log(".claude/projects/a/edge.jsonl", line, kNowSeconds - 45 * kDay);
  log(".claude/projects/a/old.jsonl", line, kNowSeconds - 46 * kDay);
  ProviderUsage p = read_claude_usage(sources_);
  EXPECT_EQ(p.requests, 1u);
  EXPECT_EQ(days_of(p), format_utc_day(kNowSeconds - 45 * kDay) + "=7 ");
}

// The 3,000,000-byte log holds 1000-token lines in about its first megabyte and 1-token lines
// after that. The last 2,000,000 bytes start inside the 1-token region, so input equalling
// requests shows that no 1000-token line was counted.
TEST_F(ClaudeTest, ReadsOnlyTheLast2MBOfALog) {
  const std::string early = R"({"usage":{"input_tokens":1000}})" "\n";
  const std::string late = R"({"usage":{"input_tokens":1}})" "\n";
  std::string text;
  while (text.size() < 1'000'000) text += early;
  while (text.size() < 3'000'000) text += late;
  log(".claude/projects/a/big.jsonl", text);
  ProviderUsage p = read_claude_usage(sources_);
  EXPECT_EQ(p.input_tokens, p.requests);  // only lines of 1 token were read
  EXPECT_GT(p.requests, 60'000u);

  // The same size, with the tail's first byte inside a two-byte character: nothing counts.
  std::string split = text.substr(0, text.size() - 2'000'000 - 1) + "\xC3\xA9" + text.substr(text.size() - 1'999'999);
  // The last 2,000,000 bytes now begin at the second byte of the two-byte character. The whole log
  // is rejected, and the reader reports no sessions.
  log(".claude/projects/a/big.jsonl", split);
  ProviderUsage q = read_claude_usage(sources_);
  EXPECT_EQ(q.requests, 0u);
  EXPECT_EQ(q.note, "No Claude Code sessions on this PC yet.");
}

// With no projects folder, the reader walks all of .claude. Once projects exists, at most 200 of
// its 300 logs are read, each giving one request.
TEST_F(ClaudeTest, WalksTheWholeFolderWithoutProjectsAndStopsAt200Files) {
  log(".claude/elsewhere/s.jsonl", R"({"usage":{"output_tokens":3}})" "\n");
  EXPECT_EQ(read_claude_usage(sources_).output_tokens, 3u);

  for (int i = 0; i < 300; ++i)
    log(".claude/projects/p/" + std::to_string(i) + ".jsonl", R"({"usage":{"output_tokens":1}})" "\n");
  EXPECT_EQ(read_claude_usage(sources_).requests, 200u);  // the folder outside projects is not walked
}

// Without .claude the note says Claude Code isn't installed. An empty .claude marks it present and
// gives the no-sessions note instead.
TEST_F(ClaudeTest, PresenceAndNotes) {
  EXPECT_EQ(read_claude_usage(sources_).note, "Claude Code isn't installed. Usage appears here after you run it.");
  fs::create_directory(home() / ".claude");
  ProviderUsage p = read_claude_usage(sources_);
  EXPECT_TRUE(p.present);
  EXPECT_EQ(p.note, "No Claude Code sessions on this PC yet.");
}

// ---- Codex ----

class CodexTest : public HomeTest {
 protected:
  // Creates the Codex state database with a threads table, then runs the given INSERT statements.
  void threads(const std::string& rows) {
    make_db(home() / ".codex/state_5.sqlite",
            "CREATE TABLE threads(id INTEGER PRIMARY KEY, model TEXT, tokens_used INTEGER, created_at INTEGER);" + rows);
  }
  // Builds one token_count event line. Its total_token_usage has input of total - 100, output of
  // 100, and the total. rate_limits is added only when a percent or a plan is given, with
  // plan_type written before primary.used_percent.
  static std::string token_event(int total, std::optional<double> percent = {}, const char* plan = nullptr) {
    std::string limits;
    if (percent || plan) {
      limits = R"(,"rate_limits":{)";
      if (plan) limits += std::string(R"("plan_type":")") + plan + "\"" + (percent ? "," : "");
      if (percent) limits += R"("primary":{"used_percent":)" + std::to_string(*percent) + "}";
      limits += "}";
    }
    return R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
           std::to_string(total - 100) + R"(,"output_tokens":100,"total_tokens":)" + std::to_string(total) + "}}" +
           limits + "}}\n";
  }
};

// tokens_used is 5100: gpt-5's 5000 plus the NULL-model row's 100, shown as unknown. The NULL and
// -4 counts add nothing, so o3 gets no model entry. Only the 100-token row gets a day, because the
// 5000-token row has created_at 0.
TEST_F(CodexTest, ThreadsGiveRequestsModelsAndDays) {
  threads(
      "INSERT INTO threads(model,tokens_used,created_at) VALUES ('gpt-5',5000,0),(NULL,100,1700000000),"
      "('gpt-5',NULL,1700000000),('o3',-4,1700086400),(X'6162',10,1),('gpt-5','many',1);");
  ProviderUsage p = read_codex_usage(sources_);
  EXPECT_TRUE(p.present);
  EXPECT_EQ(p.tokens_used, 5100u);
  EXPECT_EQ(p.requests, 4u);  // the rows with a blob model and a text count are skipped
  EXPECT_EQ(models_of(p), "gpt-5=5000 unknown=100 ");
  EXPECT_EQ(days_of(p), "2023-11-14=100 ");
  EXPECT_EQ(p.note, std::nullopt);
}

// The thread sum is 1500, and the session's 1000 does not raise it, yet input and output (900 and
// 100) come from the session. With events of 1000, 2500 and 1200, the largest total, 2500,
// replaces the 1500.
TEST_F(CodexTest, SessionTotalsRaiseTheSumOnlyWhenLarger) {
  threads("INSERT INTO threads(model,tokens_used,created_at) VALUES ('gpt-5',1500,1700000000);");
  log(".codex/sessions/2025/03/09/a.jsonl", token_event(1000));
  ProviderUsage p = read_codex_usage(sources_);
  EXPECT_EQ(p.tokens_used, 1500u);
  EXPECT_EQ(p.input_tokens, 900u);
  EXPECT_EQ(p.output_tokens, 100u);

  log(".codex/sessions/2025/03/09/a.jsonl", token_event(1000) + token_event(2500) + token_event(1200));
  EXPECT_EQ(read_codex_usage(sources_).tokens_used, 2500u);
}

// Both files total 0 tokens, so no requests, models or days are made. Files are read newest first.
// The meter comes from new.jsonl's first event (40 used, 60 remaining), and the later 55 is
// ignored. The cut-off last line causes no failure. The plan is overwritten by old.jsonl's pro,
// shown capitalized.
TEST_F(CodexTest, SessionsOnlyGiveTheFirstWeeklyMeterAndTheLastPlanRead) {
  log(".codex/sessions/new.jsonl", token_event(0, 40.0, "plus") + token_event(0, 55.0) + "{\"payload\": {\"type\"");
  log(".codex/sessions/old.jsonl", token_event(0, 90.0, "pro"), kNowSeconds - 2 * kDay);
  ProviderUsage p = read_codex_usage(sources_);
  EXPECT_EQ(p.requests, 0u);
  EXPECT_TRUE(p.models.empty());
  EXPECT_TRUE(p.days.empty());
  ASSERT_EQ(p.meters.size(), 1u);
  EXPECT_EQ(p.meters[0].label, "Weekly limit");
  EXPECT_EQ(p.meters[0].used, 40.0);
  EXPECT_EQ(p.meters[0].remaining, 60.0);
  EXPECT_EQ(p.meters[0].used_percent, 40.0);
  EXPECT_EQ(p.meters[0].unit, "percent");
  EXPECT_EQ(p.plan, "Pro");  // the older file is read last
  EXPECT_EQ(p.note, std::nullopt);
}

// x.jsonl has no payload: its total sits under info with the key totalTokens, and its limits sit
// beside it on the line. The eight n files total 10 to 17. With x as the ninth newest, only the n
// files are read, and tokens_used is the largest file total, 17, not their sum of 108.
TEST_F(CodexTest, RateLimitsOnTheLineAndOnlyTheEightNewestFiles) {
  // Events without a payload, with the limits beside the event on the line.
  log(".codex/sessions/x.jsonl",
      R"({"info":{"total_token_usage":{"totalTokens":70}},"rate_limits":{"plan_type":"pro_plus"}})" "\n"
      R"({"type":"other","rate_limits":{"plan_type":"ultra"}})" "\n");
  for (int i = 0; i < 8; ++i)
    log(".codex/sessions/n" + std::to_string(i) + ".jsonl", token_event(10 + i), kNowSeconds - kDay + i);
  set_modified(home() / ".codex/sessions/x.jsonl", kNowSeconds - 3 * kDay);  // the ninth newest
  ProviderUsage p = read_codex_usage(sources_);
  EXPECT_EQ(p.tokens_used, 17u);
  EXPECT_EQ(p.plan, std::nullopt);

  // Once x is the newest file it is read among the eight. Its 70 exceeds every other total, and
  // pro_plus shows as Pro+. The ultra on the line of type other does not replace it.
  set_modified(home() / ".codex/sessions/x.jsonl", kNowSeconds);
  p = read_codex_usage(sources_);
  EXPECT_EQ(p.tokens_used, 70u);
  EXPECT_EQ(p.plan, "Pro+");
}

// Without .codex nothing is present. A database lacking the threads table still marks Codex
// present, with the no-threads note.
TEST_F(CodexTest, EmptyFolderAndMissingTable) {
  EXPECT_FALSE(read_codex_usage(sources_).present);
  make_db(home() / ".codex/state_5.sqlite", "CREATE TABLE other(x);");
  ProviderUsage p = read_codex_usage(sources_);
  EXPECT_TRUE(p.present);
  EXPECT_EQ(p.note, "No Codex threads on this PC yet.");
}

// ---- Gemini CLI ----

using GeminiTest = HomeTest;

// Builds one Gemini message line. The id is left out when null, and the defaults give a fixed
// model and timestamp.
std::string message(const char* id, int input, int output, const char* model = "gemini-2.5-pro",
                    const char* stamp = "2025-03-08T10:00:00Z") {
  std::string line = "{";
  if (id) line += std::string(R"("id":")") + id + "\",";
  line += std::string(R"("timestamp":")") + stamp + R"(","model":")" + model + R"(","tokens":{"input":)" +
          std::to_string(input) + R"(,"output":)" + std::to_string(output) + "}}\n";
  return line;
}

// Repeated sightings of an id keep only its largest input+output, so a counts 150 and b counts
// 150. Lines without an id count 10 each. c's zero tokens add no request, which leaves 4.
TEST_F(GeminiTest, MessagesSeenAgainCountOnceAtTheirLargestSize) {
  log(".gemini/tmp/h/chats/session-1.json",
      message("a", 60, 40) + message("a", 100, 50) +   // 100 then 150: counts 150 once
      message("b", 100, 50) + message("b", 60, 40) +   // 150 then 100: the second counts nothing
      message(nullptr, 5, 5) + message(nullptr, 5, 5) +  // no id: every sighting counts
      R"({"id":"c","tokens":{"input":0,"output":0}})" "\n");
  ProviderUsage p = read_gemini_usage(sources_);
  EXPECT_EQ(p.tokens_used, 150u + 150 + 20);
  EXPECT_EQ(p.requests, 4u);
  EXPECT_EQ(p.input_tokens, 100u + 100 + 10);
  EXPECT_EQ(p.output_tokens, 50u + 50 + 10);
  EXPECT_EQ(models_of(p), "gemini-2.5-pro=320 ");
}

// m's larger second sighting takes its first 100 tokens away from flash and from the first day.
// Only pro and the second day remain, with 200 each.
TEST_F(GeminiTest, ALargerSightingMovesTheMessageToItsNewModelAndDay) {
  log(".gemini/logs.jsonl", message("m", 50, 50, "flash", "2025-03-01T00:00:00Z") +
                                message("m", 100, 100, "pro", "2025-03-02T00:00:00Z"));
  ProviderUsage p = read_gemini_usage(sources_);
  EXPECT_EQ(models_of(p), "pro=200 ");
  EXPECT_EQ(days_of(p), "2025-03-02=200 ");
  EXPECT_EQ(p.tokens_used, 200u);
}

// These files are read: session-1.json (2), any.jsonl (4), and total.jsonl, whose total_tokens of
// 32 is used instead of its input+output of 2. These are not read: notes.json, which is not a
// session file; loud.JSONL, whose extension is in capitals; and session-old.json, which is 91 days
// old.
TEST_F(GeminiTest, ReadsSessionFilesAndJsonlOfTheLast90Days) {
  log(".gemini/notes.json", message(nullptr, 1, 0));
  log(".gemini/x/session-1.json", message(nullptr, 2, 0));
  log(".gemini/x/any.jsonl", message(nullptr, 4, 0));
  log(".gemini/x/loud.JSONL", message(nullptr, 8, 0));
  log(".gemini/x/session-old.json", message(nullptr, 16, 0), kNowSeconds - 91 * kDay);
  log(".gemini/x/total.jsonl", R"({"tokens":{"input":1,"output":1,"total_tokens":32}})" "\n");
  EXPECT_EQ(read_gemini_usage(sources_).tokens_used, 2u + 4 + 32);
}

// Without .gemini the note says Gemini CLI isn't installed. A settings file alone marks it
// present, with a note that no token counts were found.
TEST_F(GeminiTest, PresenceAndNotes) {
  EXPECT_EQ(read_gemini_usage(sources_).note, "Gemini CLI isn't installed. Usage appears here after you run it.");
  log(".gemini/settings.json", R"({"theme":"dark"})");
  ProviderUsage p = read_gemini_usage(sources_);
  EXPECT_TRUE(p.present);
  EXPECT_EQ(p.note, "No Gemini CLI sessions with token counts yet.");
}

}  // namespace
}  // namespace quorvel

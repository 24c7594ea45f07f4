// Finding, dating and reading other tools' files, and opening their databases read-only.
#include "tokens/local_data.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include "calendar/manual_clock.hpp"
#include "common/json_read.hpp"
#include "support/temp_dir.hpp"
#include "token_fixtures.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Converts each found path to one relative to the root and sorts the list, so the checks depend
// neither on the order the walk returns files in nor on where the temporary folder lives.
std::vector<std::string> names(const std::vector<fs::path>& files, const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.lexically_relative(root).string());
  std::sort(out.begin(), out.end());
  return out;
}

// Extensions match without regard to case, and only the last one counts, so "c.jsonl.bak" and
// "notes.txt" are left out. A folder link is followed, and its file is reported under the link's
// name. The cycle through "deep/loop" leads back to the root and must neither repeat files nor
// keep the walk going.
TEST(FindLogFiles, TakesMatchingExtensionsThroughFolderLinks) {
  TempDir dir;
  const fs::path root = dir.path() / "root";
  write_text(root / "a.jsonl", "");
  write_text(root / "b.JSONL", "");
  write_text(root / ".jsonl", "");         // a hidden name has no extension
  write_text(root / "c.jsonl.bak", "");
  write_text(root / "deep/x/y/z.json", "");
  write_text(root / "deep/notes.txt", "");
  write_text(dir.path() / "outside/linked.jsonl", "");
  fs::create_directory_symlink(dir.path() / "outside", root / "link");
  fs::create_directory_symlink(root, root / "deep" / "loop");  // a cycle back to the root

  // The expected list has no "deep/loop/..." entries: the folder the cycle reaches again is not
  // reported a second time.
  EXPECT_EQ(names(find_log_files(root, {"jsonl", "json"}, 100), root),
            (std::vector<std::string>{"a.jsonl", "b.JSONL", "deep/x/y/z.json", "link/linked.jsonl"}));
  // The third argument caps the number of files: with 2 the walk stops once two matches are found,
  // whichever two it reaches first.
  EXPECT_EQ(find_log_files(root, {"jsonl", "json"}, 2).size(), 2u);
  // A root that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(find_log_files(dir.path() / "missing", {"jsonl"}, 10).empty());
}

// Three links per level to the next level's folder, fourteen levels deep: 3^14 ways down to 15
// real folders. A file at the top and one at the bottom are each found once.
TEST(FindLogFiles, EachRealFolderIsWalkedOnceHoweverManyLinksLeadToIt) {
  TempDir dir;
  const fs::path root = dir.path() / "projects";
  // Builds fifteen folders, level0 to level14; every folder except the last gets links "a", "b"
  // and "c" to the next level.
  for (int level = 0; level <= 14; ++level) {
    const fs::path folder = root / ("level" + std::to_string(level));
    fs::create_directories(folder);
    if (level < 14)
      for (const char* link : {"a", "b", "c"})
        fs::create_directory_symlink(root / ("level" + std::to_string(level + 1)), folder / link);
  }
  write_text(root / "level0" / "top.jsonl", "");
  write_text(root / "level14" / "bottom.jsonl", "");
  // The same folder under two names: its file counts once.
  fs::create_directory_symlink(root / "level0", root / "again");

  // If the walk did not remember the real folders it had visited, bottom.jsonl would be reachable
  // 3^14 = 4,782,969 ways, and the limit of 200 would fill with copies; a size of 2 shows each
  // folder is walked once.
  const auto found = find_log_files(root / "level0", {"jsonl"}, 200);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(std::count_if(found.begin(), found.end(), [](const fs::path& f) { return f.filename() == "top.jsonl"; }), 1);
  // From the root, level0 is reachable both as itself and through "again", and every deeper level
  // both directly and through links, yet the count is still 2.
  EXPECT_EQ(find_log_files(root, {"jsonl"}, 200).size(), 2u);
}

// The deadline pairs a clock with an end time on that clock's monotonic scale. The walk runs while
// the clock is before that end; once the clock is advanced by 1000, the same deadline makes the
// walk return nothing, even for a file it found before.
TEST(FindLogFiles, StopsAtTheCollectionsDeadline) {
  TempDir dir;
  write_text(dir.path() / "a" / "x.jsonl", "");
  ManualClock clock(1000);
  const CollectionDeadline ahead{&clock, clock.monotonic() + std::chrono::seconds(1)};
  EXPECT_EQ(find_log_files(dir.path(), {"jsonl"}, 10, ahead).size(), 1u);
  clock.advance(1000);
  EXPECT_TRUE(find_log_files(dir.path(), {"jsonl"}, 10, ahead).empty());
}

// Exactly 45 days old counts as within and one second older does not, so the boundary is
// inclusive. A modification time an hour ahead of now still counts. A missing file is never
// within.
TEST(ModifiedWithinDays, BoundaryFutureAndMissing) {
  TempDir dir;
  const fs::path file = dir.path() / "f.jsonl";
  write_text(file, "x");
  struct Row {
    std::int64_t modified;
    bool within;
  } rows[] = {
      {kNowSeconds - 45 * kDay, true},
      {kNowSeconds - 45 * kDay - 1, false},
      {kNowSeconds - 46 * kDay, false},
      {kNowSeconds + 3600, true},
  };
  for (const auto& row : rows) {
    set_modified(file, row.modified);
    EXPECT_EQ(modified_within_days(file, 45, kNowMs), row.within) << row.modified;
  }
  EXPECT_FALSE(modified_within_days(dir.path() / "none", 45, kNowMs));
  set_modified(file, 1'740'873'599);  // 2025-03-01T23:59:59Z
  EXPECT_EQ(file_modified_day(file), "2025-03-01");
  // A file that cannot be stat'ed is given the epoch's day rather than an empty key.
  EXPECT_EQ(file_day_key(dir.path() / "none"), "1970-01-01");
}

// The tail is the last n bytes, and asking for more than the file holds gives the whole file (1010
// bytes). "x\xC3\xA9yz" is five bytes: a tail of 4 starts on "é"'s first byte and is kept; a tail
// of 3 starts on its second byte and is refused whole, not trimmed. A missing file gives "".
TEST(ReadFileTail, ReadsOnlyTheTailAndRefusesASplitCharacter) {
  TempDir dir;
  const fs::path file = dir.path() / "big.jsonl";
  write_text(file, std::string(1000, 'a') + "0123456789");
  EXPECT_EQ(read_file_tail(file, 10), "0123456789");
  EXPECT_EQ(read_file_tail(file, 5000).size(), 1010u);
  // "é" is two bytes; a tail that starts on its second byte is not UTF-8.
  write_text(file, "x\xC3\xA9yz");
  EXPECT_EQ(read_file_tail(file, 4), "\xC3\xA9yz");
  EXPECT_EQ(read_file_tail(file, 3), "");
  EXPECT_EQ(read_file_tail(dir.path() / "none", 10), "");
}

TEST(JsonLines, SkipsPartialShortAndNonObjectPieces) {
  const std::string text =
      "\"usage\": 5}\n"                       // the cut-off first line of a tail
      "  {\"n\": 1, \"a\": 2}  \r\n"
      "{}\n"                                  // shorter than 8 bytes
      "[1, 2, 3, 4, 5]\n"
      "{\"n\": 2, not json}\n"
      "\n"
      "{\"n\": 3, \"b\": 4}\n"
      "{\"n\": 4, \"partial";                 // a line still being written
  std::vector<int> seen;
  // The callback sees only the lines that parse as objects, so each one reaching it has "n".
  for_each_json_line(text, [&](const JsonIn& line) { seen.push_back(line.at("n").get<int>()); });
  EXPECT_EQ(seen, (std::vector<int>{1, 3}));
}

// A string timestamp gives its first ten bytes as the day only when they have the YYYY-MM-DD
// shape. The compact form, a string that is too short, a number, or a missing field fall back to
// the day passed in.
TEST(LineFields, DayAndModelName) {
  struct DayRow {
    const char* line;
    const char* day;
  } days[] = {
      {R"({"timestamp":"2025-03-01T23:59:59Z"})", "2025-03-01"},
      {R"({"timestamp":"2025-03-01"})", "2025-03-01"},
      {R"({"timestamp":"20250301T000000"})", "file-day"},
      {R"({"timestamp":"2025-03"})", "file-day"},
      {R"({"timestamp":1740873599})", "file-day"},
      {R"({"timestamp":"2025-03-0\u00e9x"})", "file-day"},  // ten bytes end inside "é"
      {R"({})", "file-day"},
  };
  // parse_json's result is dereferenced unchecked; every row here is valid JSON.
  for (const auto& row : days) EXPECT_EQ(line_day(*parse_json(row.line), "file-day"), row.day) << row.line;

  // A top-level "model" string wins over "message.model". A top-level value that is not a string
  // gives "unknown" instead of falling back to the nested one, null gives "unknown", and an empty
  // string is kept as it is.
  struct ModelRow {
    const char* line;
    const char* model;
  } models[] = {
      {R"({"model":"opus","message":{"model":"x"}})", "opus"},
      {R"({"message":{"model":"sonnet"}})", "sonnet"},
      {R"({"model":7,"message":{"model":"x"}})", "unknown"},
      {R"({"message":{"model":null}})", "unknown"},
      {R"({"model":""})", ""},
      {R"({})", "unknown"},
  };
  for (const auto& row : models) EXPECT_EQ(line_model_name(*parse_json(row.line)), row.model) << row.line;
}

// A FIFO where a database, its journal, log or shared memory, or a log file is expected is
// refused without opening it: opening a FIFO to read waits for a writer that never comes.
TEST(OpenDbReadOnly, RefusesWhatIsNotARegularFileWithoutBlocking) {
  // Both the FIFO and the folder give a null handle. read_file_tail on a FIFO returning "" also
  // shows it did not wait for a writer.
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.db").c_str(), 0600), 0);
  EXPECT_EQ(open_db_read_only(dir.path() / "fifo.db"), nullptr);
  EXPECT_EQ(open_db_read_only(dir.path()), nullptr);  // a folder
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.jsonl").c_str(), 0600), 0);
  EXPECT_EQ(read_file_tail(dir.path() / "fifo.jsonl", 100), "");

  // Each suffix gets its own folder, so the FIFO left by one round cannot affect the next. The
  // same database opens first and is refused once a FIFO sits at its path plus the suffix.
  for (const char* companion : {"-journal", "-wal", "-shm"}) {
    const fs::path db = dir.path() / (std::string("wal") + companion) / "state.db";
    make_db(db, "PRAGMA journal_mode=WAL; CREATE TABLE t(v); INSERT INTO t VALUES (1);");
    EXPECT_NE(open_db_read_only(db), nullptr) << companion;
    ASSERT_EQ(::mkfifo((db.string() + companion).c_str(), 0600), 0);
    EXPECT_EQ(open_db_read_only(db), nullptr) << companion;
  }
}

// A plain sqlite3_open would create the missing file; here the result is null and no file appears.
TEST(OpenDbReadOnly, OpensExistingFilesOnlyAndNeverWrites) {
  TempDir dir;
  EXPECT_EQ(open_db_read_only(dir.path() / "none.db"), nullptr);
  EXPECT_FALSE(fs::exists(dir.path() / "none.db"));

  // Characters SQLite would read as the URI's query, fragment or escapes stay in the path.
  const fs::path odd = dir.path() / "a?b#c%41" / "state.db";
  make_db(odd, "CREATE TABLE t(v); INSERT INTO t VALUES (1);");
  // The handle is compared with nullptr and unwrapped with get() for the raw sqlite3 calls.
  ReadOnlyDb db = open_db_read_only(odd);
  ASSERT_NE(db, nullptr);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT v FROM t", -1, &stmt, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  sqlite3_finalize(stmt);
  // A read succeeds but a write fails with SQLITE_READONLY, so the connection itself refuses
  // changes.
  EXPECT_EQ(sqlite3_exec(db.get(), "INSERT INTO t VALUES (2)", nullptr, nullptr, nullptr), SQLITE_READONLY);
}

// One entry is reused across the three calls. With no home folder the result is false with its own
// note. With a home but no tool folder, the id is filled in and the "isn't installed" note is
// given. When the folder exists, the result is that folder, the entry is present and the earlier
// note is cleared.
TEST(CliStart, AbsentWithoutHomeOrFolder) {
  TempDir dir;
  ProviderUsage entry;
  TokenSources sources;
  EXPECT_FALSE(start_cli_provider(kCodexTool, sources, entry));
  EXPECT_FALSE(entry.present);
  EXPECT_EQ(entry.note, "Couldn't resolve your home folder.");

  sources.home = dir.path();
  EXPECT_FALSE(start_cli_provider(kGeminiTool, sources, entry));
  EXPECT_EQ(entry.id, "gemini");
  EXPECT_EQ(entry.note, "Gemini CLI isn't installed. Usage appears here after you run it.");

  fs::create_directory(dir.path() / ".claude");
  EXPECT_EQ(start_cli_provider(kClaudeTool, sources, entry), dir.path() / ".claude");
  EXPECT_TRUE(entry.present);
  EXPECT_EQ(entry.note, std::nullopt);
}

// USERPROFILE wins over HOME, but an empty USERPROFILE counts as unset. Cursor's folder is
// XDG_CONFIG_HOME when set, otherwise the home's ".config". With neither home variable set, both
// paths are empty. The argument is kept as now_ms.
TEST(Sources, HomeFromProfileThenHomeAndCursorUnderXdgConfig) {
  {
    ScopedEnv profile("USERPROFILE", "/profile");
    ScopedEnv home("HOME", "/home/u");
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    auto s = TokenSources::from_environment(5);
    EXPECT_EQ(s.home, fs::path("/profile"));
    EXPECT_EQ(s.cursor_app_data, fs::path("/profile/.config"));
    EXPECT_EQ(s.now_ms, 5);
  }
  {
    ScopedEnv profile("USERPROFILE", "");
    ScopedEnv home("HOME", "/home/u");
    ScopedEnv xdg("XDG_CONFIG_HOME", "/cfg");
    auto s = TokenSources::from_environment(0);
    EXPECT_EQ(s.home, fs::path("/home/u"));
    EXPECT_EQ(s.cursor_app_data, fs::path("/cfg"));
  }
  {
    ScopedEnv profile("USERPROFILE", nullptr);
    ScopedEnv home("HOME", nullptr);
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    auto s = TokenSources::from_environment(0);
    EXPECT_EQ(s.home, std::nullopt);
    EXPECT_EQ(s.cursor_app_data, std::nullopt);
  }
}

}  // namespace
}  // namespace quorvel

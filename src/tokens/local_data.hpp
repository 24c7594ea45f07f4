#pragma once
// Reading other applications' data in place, read-only: where it lives, their SQLite databases,
// and their JSON Lines logs (walked to a file limit, read from the tail only).
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.hpp"
#include "common/json.hpp"
#include "tokens/records.hpp"
#include "tokens/tail_cache.hpp"

namespace quorvel {

// When a collection stops starting new work (another folder, file or request), so that a tree
// of folders without end or a slow service cannot hold it for ever. Without a clock there is
// none.
struct CollectionDeadline {
  const Clock* clock = nullptr;
  std::chrono::steady_clock::time_point at{};

  bool passed() const { return clock && clock->monotonic() >= at; }
  // What is left of it, never below zero; nullopt without a deadline.
  std::optional<std::chrono::milliseconds> left() const;
};

// Where the readers look and what time it is, fixed for one collection.
struct TokenSources {
  std::optional<std::filesystem::path> home;
  // The folder holding Cursor's "Cursor/User/globalStorage/state.vscdb" (its Electron app data).
  std::optional<std::filesystem::path> cursor_app_data;
  std::string cursor_api_url;  // Cursor's API host (auth usage, dashboard)
  std::string cursor_web_url;  // Cursor's website host (usage summary)
  std::int64_t now_ms = 0;
  CollectionDeadline deadline;

  // HOME-based folders (USERPROFILE wins when set), XDG_CONFIG_HOME for Cursor, the
  // QUORVEL_CURSOR_API_URL / QUORVEL_CURSOR_WEB_URL overrides, and the clock's time.
  static TokenSources from_environment(std::int64_t now_ms);
};

// USERPROFILE when set, else HOME; an empty value counts as unset.
std::optional<std::filesystem::path> user_home_folder();

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using ReadOnlyDb = std::unique_ptr<sqlite3, SqliteCloser>;

// Opens an existing database through a "file:...?mode=ro" URI with a 5,000 ms busy timeout;
// null when the file's metadata cannot be read or the open fails. Only a regular file is opened,
// and only when its journal, write-ahead log and shared-memory file are regular files or missing:
// SQLite opens them without O_NONBLOCK, so a FIFO in any of those places would block for ever.
ReadOnlyDb open_db_read_only(const std::filesystem::path& path);

// True when the path's metadata can be read (through links).
bool path_exists(const std::filesystem::path& path);

// Depth-first walk from `root` in listing order, through links to folders, taking files whose
// extension matches one of `extensions` (ASCII case ignored) until `limit` are taken. Each real
// folder (device and inode) is walked once, however many links lead to it, so neither a link
// cycle nor links that fan out to the same folders multiply the walk; it also ends at `deadline`.
std::vector<std::filesystem::path> find_log_files(const std::filesystem::path& root,
                                                  std::initializer_list<std::string_view> extensions,
                                                  std::size_t limit, const CollectionDeadline& deadline = {});

// The part of a file name after its last '.', when that '.' is not the first character.
std::optional<std::string> file_extension(const std::filesystem::path& path);

// Last modification in nanoseconds since the epoch; nullopt when the metadata cannot be read.
std::optional<std::int64_t> file_modified_ns(const std::filesystem::path& path);
// Modified at most `days` x 86,400 s before `now_ms` (or in the future).
bool modified_within_days(const std::filesystem::path& path, std::int64_t days, std::int64_t now_ms);
// UTC day key of the last modification; nullopt when unreadable or before 1970.
std::optional<std::string> file_modified_day(const std::filesystem::path& path);

// The last `size` bytes of the file (all of it when shorter) as UTF-8 text; empty when the file
// cannot be read, is not a regular file (never blocking on a FIFO) or the tail is not valid UTF-8.
std::string read_file_tail(const std::filesystem::path& path, std::size_t size);

// Each JSON object line of `text` in order; short, non-object and unparsable pieces are skipped.
void for_each_json_line(std::string_view text, const std::function<void(const JsonIn&)>& visit);

// The line's "timestamp" date when it looks like one (2025-03-01T...), else `file_day`.
std::string line_day(const JsonIn& line, const std::string& file_day);
// A file's day for its lines: its modification day, else 1970-01-01.
std::string file_day_key(const std::filesystem::path& path);
// The same two from metadata already read.
bool stamped_within_days(const FileStamp& stamp, std::int64_t days, std::int64_t now_ms);
std::string stamp_day_key(const FileStamp& stamp);

// "model", else "/message/model": its text when a string, "unknown" otherwise or when absent.
std::string line_model_name(const JsonIn& line);

// The command-line tools' shared start: absent (no home, or the tool folder missing) or a present
// entry with nothing counted yet.
struct CliTool {
  std::string_view id;
  std::string_view name;
  std::string_view folder;  // below the home folder
  std::string_view not_installed;
};
inline constexpr CliTool kClaudeTool{"claude", "Claude Code", ".claude",
                                     "Claude Code isn't installed. Usage appears here after you run it."};
inline constexpr CliTool kCodexTool{"codex", "Codex", ".codex",
                                    "Codex isn't installed. Usage appears here after you run it."};
inline constexpr CliTool kGeminiTool{"gemini", "Gemini CLI", ".gemini",
                                     "Gemini CLI isn't installed. Usage appears here after you run it."};

// Fills `entry`; gives the tool folder when the tool is present.
std::optional<std::filesystem::path> start_cli_provider(const CliTool& tool, const TokenSources& sources,
                                                        ProviderUsage& entry);

}  // namespace quorvel

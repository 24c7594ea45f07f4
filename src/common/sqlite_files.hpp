#pragma once
// SQLite's files: a database and the journal, log and shared-memory files beside it.
#include <array>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvel {

// What SQLite keeps beside a database named X: X-journal, X-wal and X-shm.
inline constexpr std::array<const char*, 3> kSqliteSideSuffixes = {"-journal", "-wal", "-shm"};

// From the first call on, every SQLite connection of the process refuses, instead of waiting on,
// a file that is neither an ordinary file nor a folder: opening a FIFO waits for a writer that may
// never come, and a device (/dev/zero, a terminal) reads as nonsense or never ends. Such a
// database, journal or log then fails with SQLITE_CANTOPEN. Called by every opener before its
// first connection, and by start-up before any thread runs; later calls do nothing.
void keep_sqlite_to_ordinary_files();

// "usage.db is not an ordinary file" (the name of the first one found) when `database` is a FIFO,
// a device or a socket, or its -journal, -wal or -shm file exists and is not an ordinary file;
// nothing otherwise. A missing file is fine: SQLite makes the ones it needs.
std::optional<std::string> sqlite_files_refusal(const std::filesystem::path& database);

}  // namespace quorvel

#include "common/sqlite_files.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>

#include "support/fifo.hpp"
#include "support/temp_dir.hpp"

namespace quorvel {
namespace {
namespace fs = std::filesystem;

void make_database(const fs::path& path) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// Opens `path` read-write as the stores do and counts the rows of t: the count, or SQLite's
// primary result code when either step fails.
int count_rows(const fs::path& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  int answer = -(rc & 0xff);
  sqlite3_stmt* q = nullptr;
  if (rc == SQLITE_OK && (rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM t", -1, &q, nullptr)) == SQLITE_OK)
    answer = (rc = sqlite3_step(q)) == SQLITE_ROW ? sqlite3_column_int(q, 0) : -(rc & 0xff);
  else if (rc != SQLITE_OK)
    answer = -(rc & 0xff);
  sqlite3_finalize(q);
  sqlite3_close(db);
  return answer;
}

// A FIFO or a device where SQLite expects a database, its journal or its log: the file list names
// it, and a connection fails at once instead of waiting for a writer that never comes.
TEST(SqliteFiles, WhatIsNoOrdinaryFileIsRefusedWithoutWaiting) {
  keep_sqlite_to_ordinary_files();
  struct Case {
    const char* name;
    const char* fifo;     // suffix of the FIFO made beside data.db ("" for data.db itself), or null
    const char* link_to;  // what data.db links to instead, or null
    std::optional<std::string> refusal;
    bool readable;  // the rows can still be counted
  };
  const Case cases[] = {
      {"nothing odd", nullptr, nullptr, std::nullopt, true},
      {"a FIFO as the database", "", nullptr, "data.db is not an ordinary file", false},
      {"a FIFO as the journal", "-journal", nullptr, "data.db-journal is not an ordinary file", false},
      {"a FIFO as the log", "-wal", nullptr, "data.db-wal is not an ordinary file", false},
      {"a FIFO as the shared memory", "-shm", nullptr, "data.db-shm is not an ordinary file", true},
      {"linked to /dev/zero", nullptr, "/dev/zero", "data.db is not an ordinary file", false},
      {"linked to /dev/null", nullptr, "/dev/null", "data.db is not an ordinary file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const fs::path db = dir.path() / "data.db";
    std::vector<fs::path> fifos;
    if (c.link_to)
      fs::create_symlink(c.link_to, db);
    else if (c.fifo && !*c.fifo)
      ASSERT_TRUE(testing::make_fifo(db));
    else
      make_database(db);
    if (c.fifo && *c.fifo) {
      fifos.push_back(fs::path(db) += c.fifo);
      ASSERT_TRUE(testing::make_fifo(fifos.back()));
    }
    if (c.fifo && !*c.fifo) fifos.push_back(db);
    EXPECT_EQ(sqlite_files_refusal(db), c.refusal);
    int counted = 0;
    EXPECT_TRUE(testing::ends_without_waiting(fifos, [&] { counted = count_rows(db); })) << "waited on a FIFO";
    if (c.readable)
      EXPECT_EQ(counted, 1);
    else
      EXPECT_LT(counted, 0) << "read as a database";
  }
}

TEST(SqliteFiles, AFolderInPlaceOfTheDatabaseIsLeftToSqlite) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "data.db");
  EXPECT_EQ(sqlite_files_refusal(dir.path() / "data.db"), std::nullopt);
  EXPECT_EQ(sqlite_files_refusal(dir.path() / "missing.db"), std::nullopt);
}

}  // namespace
}  // namespace quorvel

#pragma once
// The program's own notification database, kept in the Windows notification centre's shape so
// the one reader serves both. Fed by the desktop's notification monitor.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

struct sqlite3;

namespace quorvel {

// A toast payload: <toast><visual><binding template="ToastGeneric"> with a <text> for the summary
// (plain text, escaped) and one for the body (notification markup, kept), each when not empty.
std::string toast_payload(std::string_view summary, std::string_view body);

class NoticeStore {
 public:
  // Opens or creates the database and its tables. The folder is made 0700, the file 0600.
  static Result<std::unique_ptr<NoticeStore>> open(const std::filesystem::path& database);
  ~NoticeStore();
  NoticeStore(const NoticeStore&) = delete;
  NoticeStore& operator=(const NoticeStore&) = delete;

  // Stores one notification under the desktop's id (a replacement keeps its id and overwrites
  // the row). Only the newest kKeptRows rows are kept.
  Status record(std::uint32_t id, std::string_view app_name, std::string_view summary, std::string_view body,
                std::int64_t arrival_unix_ms);
  // Ids of the toast rows, newest first.
  std::vector<std::uint32_t> toast_ids();

  static constexpr int kKeptRows = 200;

 private:
  explicit NoticeStore(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace quorvel

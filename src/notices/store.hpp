#pragma once
// The program's own notification database, kept in the Windows notification centre's shape so
// the one reader serves both. Fed by the desktop's notification monitor.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

struct sqlite3;

namespace quorvel {

// A toast payload, <toast><visual><binding template="ToastGeneric">, with one <text> for each
// text that is not empty. The texts are plain and only escaped, as NoticeFormat::kRecorded says.
std::string toast_payload(const std::vector<std::string_view>& texts);

class NoticeStore {
 public:
  // Opens or creates the database and its tables, and brings a database of the first layout
  // (rows keyed by the notification server's own id, bodies kept as markup) to the current one in
  // place: its rows keep their ids and show the same text. The folder is made 0700, the file 0600.
  // `lock_wait` bounds each wait for another connection's lock, here and in later writes.
  static Result<std::unique_ptr<NoticeStore>> open(const std::filesystem::path& database,
                                                   std::chrono::milliseconds lock_wait = kLockWait);
  ~NoticeStore();
  NoticeStore(const NoticeStore&) = delete;
  NoticeStore& operator=(const NoticeStore&) = delete;

  // Stores one notification (its body is notification markup) and answers its row's id. A new
  // row's id is one this database never gave before, in this run or an earlier one, so an id the
  // page has dismissed never names another notification. `replacing`: the row of a notification
  // the sender replaced; it is overwritten and keeps its id, or, when it is gone, a new row is
  // made. Only the newest kKeptRows rows are kept. Rows are listed by arrival time, then by id
  // (rows written before can share one time): one written within the millisecond of rows already
  // stored comes after them, so notifications written in the order they arrived are listed in
  // that order.
  Result<std::int64_t> record(std::optional<std::int64_t> replacing, std::string_view app_name,
                              std::string_view summary, std::string_view body, std::int64_t arrival_unix_ms);
  // One notification as record() takes it.
  struct Notice {
    std::optional<std::int64_t> replacing;
    std::string_view app_name, summary, body;
    std::int64_t arrival_unix_ms = 0;
  };
  // Stores the notifications in order as record() would one after another, but in one
  // transaction (one write to the disk for a whole backlog), and answers their rows' ids in the
  // same order. When any of them fails, none is stored.
  Result<std::vector<std::int64_t>> record_all(const std::vector<Notice>& notices);
  void set_lock_wait(std::chrono::milliseconds lock_wait);
  // Ids of the toast rows, newest first (by arrival time, then by id).
  std::vector<std::int64_t> toast_ids();

  static constexpr int kKeptRows = 200;
  static constexpr std::chrono::milliseconds kLockWait{1500};
  // PRAGMA user_version of the current layout; 0 is the first.
  static constexpr int kLayoutVersion = 1;

 private:
  explicit NoticeStore(sqlite3* db) : db_(db) {}
  // Writes one notification inside the caller's transaction.
  Result<std::int64_t> write(const Notice& notice);
  sqlite3* db_;
};

}  // namespace quorvel

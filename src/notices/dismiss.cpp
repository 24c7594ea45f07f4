#include "notices/dismiss.hpp"

#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <future>
#include <thread>

#include "notices/reader.hpp"
#include "notices/toast.hpp"
#include "platform/notices.hpp"

namespace quorvel {
namespace fs = std::filesystem;

namespace {

// The live database, or null when there is none; an existing file that cannot be opened fails.
Result<sqlite3*> open_live_notification_db(const std::optional<fs::path>& path) {
  if (!path) return nullptr;
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return nullptr;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path->c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db) : "cannot open the notification database";
    sqlite3_close(db);
    return fail(reason);
  }
  sqlite3_busy_timeout(db, 1500);
  return db;
}

// Keeps the first failure of a series of statements.
void note(Status& first, sqlite3* db, bool ok) {
  if (!ok && first) first = fail(sqlite3_errmsg(db));
}

bool run_with_key(sqlite3* db, const char* sql, const std::string& key) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    // A table without the column (RecordId is not in every version) has no such rows to delete.
    sqlite3_finalize(stmt);
    return sqlite3_errcode(db) == SQLITE_ERROR;
  }
  const bool done = sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
                    sqlite3_step(stmt) == SQLITE_DONE;
  sqlite3_finalize(stmt);
  return done;
}

std::optional<std::uint32_t> notification_number(std::string_view id) {
  if (id.starts_with("win-")) id.remove_prefix(4);
  return parse_u32(id);
}

// Runs `work` on a thread named `name` and waits for it at most `wait`: its answer, or success
// when it is still running (what it does then is not known yet).
Status run_bounded(const char* name, std::function<Status()> work, std::chrono::milliseconds wait) {
  auto done = std::make_shared<std::promise<Status>>();
  std::future<Status> finished = done->get_future();
  std::thread worker;
  try {
    worker = std::thread([name, work = std::move(work), done] {
      pthread_setname_np(pthread_self(), name);
      Status outcome;
      try {
        outcome = work();
      } catch (...) {
        // whatever was done before stays done
      }
      done->set_value(std::move(outcome));
    });
  } catch (...) {
    return {};  // no thread: nothing removed
  }
  if (finished.wait_for(wait) == std::future_status::ready) {
    worker.join();
    return finished.get();
  }
  worker.detach();  // it owns copies of everything it uses
  return {};
}

}  // namespace

std::vector<std::string> expand_dismiss_ids(const std::vector<std::string>& ids) {
  std::vector<std::string> keys;
  for (const auto& id : ids) {
    keys.push_back(id);
    std::string rest = id.starts_with("win-") ? id.substr(4) : id;
    if (rest.empty()) continue;
    keys.push_back(rest);
    if (auto n = parse_u32(rest)) keys.push_back(std::to_string(*n));
  }
  return keys;
}

Status delete_notice_rows(const std::optional<fs::path>& live_db, const std::vector<std::string>& ids) {
  Result<sqlite3*> db = open_live_notification_db(live_db);
  if (!db) return fail(db.error());
  if (!*db) return {};
  sqlite3_exec(*db, "PRAGMA foreign_keys = OFF;", nullptr, nullptr, nullptr);
  Status first;
  for (const auto& key : expand_dismiss_ids(ids)) {
    note(first, *db, run_with_key(*db, "DELETE FROM Notification WHERE CAST(Id AS TEXT) = ?1", key));
    note(first, *db, run_with_key(*db, "DELETE FROM Notification WHERE CAST(RecordId AS TEXT) = ?1", key));
  }
  sqlite3_close(*db);
  return first;
}

Status delete_toast_rows(const std::optional<fs::path>& live_db) {
  Result<sqlite3*> db = open_live_notification_db(live_db);
  if (!db) return fail(db.error());
  if (!*db) return {};
  sqlite3_exec(*db, "PRAGMA foreign_keys = OFF;", nullptr, nullptr, nullptr);
  Status first;
  note(first, *db,
       sqlite3_exec(*db, "DELETE FROM Notification WHERE lower(Type) LIKE '%toast%'", nullptr, nullptr, nullptr) == SQLITE_OK);
  sqlite3_close(*db);
  return first;
}

Status remove_notification_thread(std::vector<std::string> ids, std::shared_ptr<NotificationCentre> centre,
                                  std::optional<fs::path> live_db) {
  if (centre) {
    std::vector<std::uint32_t> numbers;
    for (const auto& id : ids)
      if (auto n = notification_number(id)) numbers.push_back(*n);
    if (!numbers.empty()) centre->remove(numbers);
  }
  return delete_notice_rows(live_db, ids);
}

Status clear_toast_notifications_thread(std::shared_ptr<NotificationCentre> centre, std::optional<fs::path> live_db) {
  if (centre) centre->clear();
  return delete_toast_rows(live_db);
}

Status dismiss_system_notices(const std::vector<std::string>& ids, std::shared_ptr<NotificationCentre> centre,
                              std::chrono::milliseconds wait) {
  if (ids.empty()) return {};
  auto folder = notification_db_folder(centre.get());
  std::optional<fs::path> live_db;
  if (folder) live_db = *folder / kNotificationDbName;
  return run_bounded(
      "notice-dismiss",
      [ids, centre = std::move(centre), live_db] { return remove_notification_thread(ids, centre, live_db); }, wait);
}

Status clear_system_notices(std::shared_ptr<NotificationCentre> centre, std::chrono::milliseconds wait) {
  auto folder = notification_db_folder(centre.get());
  std::optional<fs::path> live_db;
  if (folder) live_db = *folder / kNotificationDbName;
  return run_bounded(
      "notice-clear", [centre = std::move(centre), live_db] { return clear_toast_notifications_thread(centre, live_db); },
      wait);
}

std::string notice_removal_refusal(const std::string& reason) {
  return "The notices could not be removed (" + reason + ").";
}

}  // namespace quorvel

#include "notices/dismiss.hpp"

#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <future>
#include <mutex>
#include <thread>

#include "common/sqlite_files.hpp"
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
  if (std::optional<std::string> refused = sqlite_files_refusal(*path)) return fail(std::move(*refused));
  keep_sqlite_to_ordinary_files();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path->c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db) : "cannot open the notification database";
    sqlite3_close(db);
    return fail(reason);
  }
  sqlite3_busy_timeout(db, 1500);
  return db;
}

Status exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return {};
  return fail(sqlite3_errmsg(db));
}

Status run_with_key(sqlite3* db, const char* sql, const std::string& key) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    // A table without the column (RecordId is not in every version) has no such rows to delete.
    if (sqlite3_errcode(db) == SQLITE_ERROR) return {};
    return fail(sqlite3_errmsg(db));
  }
  const bool done = sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
                    sqlite3_step(stmt) == SQLITE_DONE;
  Status outcome;
  if (!done) outcome = fail(sqlite3_errmsg(db));
  sqlite3_finalize(stmt);
  return outcome;
}

// Runs `statements` on the live database in one transaction: one wait for the lock, then all of
// them or none. Per-statement commits could leave half of a dismissal done behind a refusal, and
// wait out the busy timeout once per statement.
Status delete_in_one_transaction(const std::optional<fs::path>& live_db,
                                 const std::function<Status(sqlite3*)>& statements, const MayCommit& may_commit) {
  Result<sqlite3*> db = open_live_notification_db(live_db);
  if (!db) return fail(db.error());
  if (!*db) return {};
  sqlite3_exec(*db, "PRAGMA foreign_keys = OFF;", nullptr, nullptr, nullptr);
  Status done = exec(*db, "BEGIN IMMEDIATE");
  if (done) {
    done = statements(*db);
    if (done && may_commit && !may_commit()) done = fail(kNoticeRemovalTimedOut);
    if (done) done = exec(*db, "COMMIT");
    if (!done) sqlite3_exec(*db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_close(*db);
  return done;
}

std::optional<std::uint32_t> notification_number(std::string_view id) {
  if (id.starts_with("win-")) id.remove_prefix(4);
  return parse_u32(id);
}

// Whether the database step may still commit. Once the command has answered that the removal
// did not finish, it may not; once the step has started committing, the command waits for it.
struct RemovalGate {
  std::mutex mutex;
  bool answered = false;
  bool committing = false;
};

// Runs `work` on a thread named `name` and answers its outcome once it has ended. After `wait`
// the removal is refused, unless the worker is committing its deletions by then: the answer
// never says less or more than what the database holds.
Status run_bounded(const char* name, std::function<Status(MayCommit)> work, std::chrono::milliseconds wait) {
  auto gate = std::make_shared<RemovalGate>();
  auto done = std::make_shared<std::promise<Status>>();
  std::future<Status> finished = done->get_future();
  MayCommit may_commit = [gate] {
    std::lock_guard lock(gate->mutex);
    if (gate->answered) return false;
    gate->committing = true;
    return true;
  };
  std::thread worker;
  try {
    worker = std::thread([name, work = std::move(work), done, may_commit = std::move(may_commit)] {
      pthread_setname_np(pthread_self(), name);
      Status outcome;
      try {
        outcome = work(may_commit);
      } catch (...) {
        outcome = fail("the removal stopped on an error");
      }
      done->set_value(std::move(outcome));
    });
  } catch (...) {
    return fail("the removal could not be started");
  }
  if (finished.wait_for(wait) != std::future_status::ready) {
    std::unique_lock lock(gate->mutex);
    if (!gate->committing && finished.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      gate->answered = true;
      lock.unlock();
      worker.detach();  // it owns copies of everything it uses
      return fail(kNoticeRemovalTimedOut);
    }
  }
  worker.join();
  return finished.get();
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

Status delete_notice_rows(const std::optional<fs::path>& live_db, const std::vector<std::string>& ids,
                          const MayCommit& may_commit) {
  const std::vector<std::string> keys = expand_dismiss_ids(ids);
  return delete_in_one_transaction(
      live_db,
      [&](sqlite3* db) -> Status {
        for (const auto& key : keys)
          for (const char* sql : {"DELETE FROM Notification WHERE CAST(Id AS TEXT) = ?1",
                                  "DELETE FROM Notification WHERE CAST(RecordId AS TEXT) = ?1"})
            if (Status deleted = run_with_key(db, sql, key); !deleted) return deleted;
        return {};
      },
      may_commit);
}

Status delete_toast_rows(const std::optional<fs::path>& live_db, const MayCommit& may_commit) {
  return delete_in_one_transaction(
      live_db, [](sqlite3* db) { return exec(db, "DELETE FROM Notification WHERE lower(Type) LIKE '%toast%'"); },
      may_commit);
}

Status remove_notification_thread(std::vector<std::string> ids, std::shared_ptr<NotificationCentre> centre,
                                  std::optional<fs::path> live_db, MayCommit may_commit) {
  if (centre) {
    std::vector<std::uint32_t> numbers;
    for (const auto& id : ids)
      if (auto n = notification_number(id)) numbers.push_back(*n);
    if (!numbers.empty()) centre->remove(numbers);
  }
  return delete_notice_rows(live_db, ids, may_commit);
}

Status clear_toast_notifications_thread(std::shared_ptr<NotificationCentre> centre, std::optional<fs::path> live_db,
                                        MayCommit may_commit) {
  if (centre) centre->clear();
  return delete_toast_rows(live_db, may_commit);
}

namespace {

std::optional<fs::path> live_database(const NotificationCentre* centre) {
  auto folder = notification_db_folder(centre);
  if (!folder) return std::nullopt;
  return *folder / kNotificationDbName;
}

}  // namespace

Status dismiss_system_notices(const std::vector<std::string>& ids, std::shared_ptr<NotificationCentre> centre,
                              std::chrono::milliseconds wait) {
  if (ids.empty()) return {};
  auto live_db = live_database(centre.get());
  return run_bounded(
      "notice-dismiss",
      [ids, centre = std::move(centre), live_db](MayCommit may_commit) {
        return remove_notification_thread(ids, centre, live_db, std::move(may_commit));
      },
      wait);
}

Status clear_system_notices(std::shared_ptr<NotificationCentre> centre, std::chrono::milliseconds wait) {
  auto live_db = live_database(centre.get());
  return run_bounded(
      "notice-clear",
      [centre = std::move(centre), live_db](MayCommit may_commit) {
        return clear_toast_notifications_thread(centre, live_db, std::move(may_commit));
      },
      wait);
}

std::string notice_removal_refusal(const std::string& reason) {
  return "The notices could not be removed (" + reason + ").";
}

}  // namespace quorvel

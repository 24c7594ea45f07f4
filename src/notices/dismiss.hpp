#pragma once
// Dismissing single notices and clearing them all: the notification centre is asked to withdraw
// them, then their rows are deleted from the live database so the next read no longer shows them.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace quorvel {

class NotificationCentre;

// For each id, in order: the id as given; without a leading "win-" when something remains; and
// that remainder as a plain decimal number when it parses as one ("win-42" -> win-42, 42, 42).
std::vector<std::string> expand_dismiss_ids(const std::vector<std::string>& ids);

// The database steps. The file is opened in place, never created (no file: nothing to do). A
// statement that fails (a busy database beyond 1.5 s, a full disk, a read-only file) does not stop
// the others; the first failure is the answer, since the rows it should have taken are still
// listed.
Status delete_notice_rows(const std::optional<std::filesystem::path>& live_db, const std::vector<std::string>& ids);
Status delete_toast_rows(const std::optional<std::filesystem::path>& live_db);

// The worker bodies: the centre first, then the database, whose outcome they answer.
Status remove_notification_thread(std::vector<std::string> ids, std::shared_ptr<NotificationCentre> centre,
                                  std::optional<std::filesystem::path> live_db);
Status clear_toast_notifications_thread(std::shared_ptr<NotificationCentre> centre,
                                        std::optional<std::filesystem::path> live_db);

// How long a command waits for its worker. The notification service may hang; the notch must not.
inline constexpr std::chrono::milliseconds kNoticeWorkerWait{2000};

// Runs each worker on its own named thread and waits for it at most `wait`; a worker still
// running then finishes on its own. An empty `ids` starts nothing. Fails with the database's
// reason when the worker ended and could not delete the rows.
Status dismiss_system_notices(const std::vector<std::string>& ids, std::shared_ptr<NotificationCentre> centre,
                              std::chrono::milliseconds wait = kNoticeWorkerWait);
Status clear_system_notices(std::shared_ptr<NotificationCentre> centre,
                            std::chrono::milliseconds wait = kNoticeWorkerWait);

// The sentence the commands are refused with: "The notices could not be removed (<reason>)."
std::string notice_removal_refusal(const std::string& reason);

}  // namespace quorvel

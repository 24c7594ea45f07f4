#pragma once
// Dismissing single notices and clearing them all: the notification centre is asked to withdraw
// them, then their rows are deleted from the live database so the next read no longer shows them.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class NotificationCentre;

// For each id, in order: the id as given; without a leading "win-" when something remains; and
// that remainder as a plain decimal number when it parses as one ("win-42" -> win-42, 42, 42).
std::vector<std::string> expand_dismiss_ids(const std::vector<std::string>& ids);

// The database steps. The file is opened in place, never created; statements that fail (a busy
// database beyond 1.5 s, a missing column) are skipped.
void delete_notice_rows(const std::optional<std::filesystem::path>& live_db, const std::vector<std::string>& ids);
void delete_toast_rows(const std::optional<std::filesystem::path>& live_db);

// The worker bodies: the centre first, then the database.
void remove_notification_thread(std::vector<std::string> ids, std::shared_ptr<NotificationCentre> centre,
                                std::optional<std::filesystem::path> live_db);
void clear_toast_notifications_thread(std::shared_ptr<NotificationCentre> centre,
                                      std::optional<std::filesystem::path> live_db);

// How long a command waits for its worker. The notification service may hang; the notch must not.
inline constexpr std::chrono::milliseconds kNoticeWorkerWait{2000};

// Runs each worker on its own named thread and waits for it at most `wait`; a worker still
// running then finishes on its own. An empty `ids` starts nothing.
void dismiss_system_notices(const std::vector<std::string>& ids, std::shared_ptr<NotificationCentre> centre,
                            std::chrono::milliseconds wait = kNoticeWorkerWait);
void clear_system_notices(std::shared_ptr<NotificationCentre> centre,
                          std::chrono::milliseconds wait = kNoticeWorkerWait);

}  // namespace quorvel

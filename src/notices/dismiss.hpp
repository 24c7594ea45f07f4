#pragma once
// Dismissing single notices and clearing them all: the notification centre is asked to withdraw
// them, then their rows are deleted from the live database so the next read no longer shows them.
#include <chrono>
#include <filesystem>
#include <functional>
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

// Asked by the database step just before it commits: false once the command has stopped waiting
// and answered, so that a removal answered as refused takes nothing away afterwards.
using MayCommit = std::function<bool()>;

// The database steps, each one transaction: after one wait of at most 1.5 s for another
// connection's lock, every statement runs, and the rows all go or, when any statement fails (a
// busy database, a full disk, a read-only file), all stay and the reason is the answer. The file
// is opened in place, never created (no file: nothing to remove).
Status delete_notice_rows(const std::optional<std::filesystem::path>& live_db, const std::vector<std::string>& ids,
                          const MayCommit& may_commit = {});
Status delete_toast_rows(const std::optional<std::filesystem::path>& live_db, const MayCommit& may_commit = {});

// The worker bodies: the centre first, then the database, whose outcome they answer.
Status remove_notification_thread(std::vector<std::string> ids, std::shared_ptr<NotificationCentre> centre,
                                  std::optional<std::filesystem::path> live_db, MayCommit may_commit = {});
Status clear_toast_notifications_thread(std::shared_ptr<NotificationCentre> centre,
                                        std::optional<std::filesystem::path> live_db, MayCommit may_commit = {});

// How long a command waits for its worker. Each step of the worker has a bound of its own (the
// centre's calls, the database's lock wait), which this covers with room to spare on a loaded
// machine; it only ends a wait for a worker that hangs, and no command may hold the notch for ever.
inline constexpr std::chrono::milliseconds kNoticeWorkerWait{5000};

// Runs each worker on its own named thread and answers once it has ended: success only when the
// rows are gone, else the reason. A worker still running after `wait` is a refusal too; it may
// finish its calls to the centre, but it no longer commits its deletions. An empty `ids` starts
// nothing.
Status dismiss_system_notices(const std::vector<std::string>& ids, std::shared_ptr<NotificationCentre> centre,
                              std::chrono::milliseconds wait = kNoticeWorkerWait);
Status clear_system_notices(std::shared_ptr<NotificationCentre> centre,
                            std::chrono::milliseconds wait = kNoticeWorkerWait);

// The reason of a removal whose worker did not end within its wait.
inline constexpr const char* kNoticeRemovalTimedOut = "the removal did not finish in time";

// The sentence the commands are refused with: "The notices could not be removed (<reason>)."
std::string notice_removal_refusal(const std::string& reason);

}  // namespace quorvel

#pragma once
// The desktop's notifications, recorded as they are sent. A monitor connection on the session bus
// watches org.freedesktop.Notifications.Notify calls and the ids the notification server answers;
// each notification becomes a row of the program's own notification database, numbered by the
// database, which the notices reader reads like the Windows one. The rows outlive the program, but
// a notification server's id only means something to that server, and it numbers from 1 again
// when it restarts: the server's unique bus name and id are kept in memory only, to ask that server
// to CloseNotification when the row is dismissed, and only for what it issued while this program
// watched, has not closed itself, and while it still owns the notification service. Any other row
// is only deleted.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "platform/notices.hpp"

namespace quorvel::linux_impl {

class DBusNotificationCentre final : public NotificationCentre {
 public:
  // Starts monitoring the session bus and opens the store in `store_folder` on the recorder's
  // thread. Fails when there is no session bus or it refuses monitoring. A store that cannot be
  // opened or written (another process holds it) is tried again every `retry_period`; the
  // notifications seen meanwhile wait in memory (RecordBacklog) and are written once it can be.
  static Result<std::shared_ptr<DBusNotificationCentre>> create(
      std::filesystem::path store_folder, const Clock& clock,
      std::chrono::milliseconds retry_period = kStoreRetryPeriod);
  static constexpr std::chrono::milliseconds kStoreRetryPeriod{2000};
  ~DBusNotificationCentre() override;

  std::optional<std::filesystem::path> database_folder() const override { return folder_; }
  NoticeFormat notice_format() const override { return NoticeFormat::kRecorded; }
  void remove(const std::vector<std::uint32_t>& rows) override;
  void clear() override;

  struct Impl;

 private:
  DBusNotificationCentre(std::filesystem::path folder, std::unique_ptr<Impl> impl);
  std::filesystem::path folder_;
  std::unique_ptr<Impl> impl_;
};

// Where the store lives: the data folder's "notices" folder.
std::filesystem::path default_notice_store_folder();

// The notices recorded earlier in `store_folder`, for when no monitor can run (no session bus, or
// one that refuses monitoring): they are listed, dismissed and cleared (their rows deleted) as
// usual; nothing new is recorded and nothing is closed on the desktop.
std::shared_ptr<NotificationCentre> make_unmonitored_notices(std::filesystem::path store_folder);

// The Name (in the current locale) of the desktop entry `id`, as a notification's "desktop-entry"
// hint gives it ("org.gnome.Evolution", ".desktop" optional), looked up in the XDG data folders as
// the environment names them now. nullopt when the id is not a plain file name, no such entry
// exists, or it has no Name.
std::optional<std::string> desktop_entry_name(std::string_view id);

}  // namespace quorvel::linux_impl

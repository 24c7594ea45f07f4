#pragma once
// The desktop's notifications, recorded as they are sent. A monitor connection on the session bus
// watches org.freedesktop.Notifications.Notify calls and the ids the notification server answers;
// each notification becomes a row of the program's own notification database, which the notices
// reader reads like the Windows one. Dismissal asks the server to CloseNotification.
#include <filesystem>
#include <memory>

#include "common/clock.hpp"
#include "common/result.hpp"
#include "platform/notices.hpp"

namespace quorvel::linux_impl {

class DBusNotificationCentre final : public NotificationCentre {
 public:
  // Opens the store in `store_folder` and starts monitoring the session bus. Fails when there is
  // no session bus or it refuses monitoring.
  static Result<std::shared_ptr<DBusNotificationCentre>> create(std::filesystem::path store_folder,
                                                                const Clock& clock);
  ~DBusNotificationCentre() override;

  std::optional<std::filesystem::path> database_folder() const override { return folder_; }
  void remove(const std::vector<std::uint32_t>& ids) override;
  void clear() override;

  struct Impl;

 private:
  DBusNotificationCentre(std::filesystem::path folder, std::unique_ptr<Impl> impl);
  std::filesystem::path folder_;
  std::unique_ptr<Impl> impl_;
};

// Where the store lives: the data folder's "notices" folder.
std::filesystem::path default_notice_store_folder();

}  // namespace quorvel::linux_impl

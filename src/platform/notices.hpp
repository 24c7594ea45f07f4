#pragma once
// The desktop's notification centre: where its notification database lives, and how to take
// notifications off the screen. Implemented by platform/linux/notices_dbus.cpp, which records the
// session's notifications into a database of its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace quorvel {

// What a notification database's NotificationHandler.PrimaryId holds: a Windows application id
// (a package id, an executable path, a dotted name), which the Windows naming rules shorten to a
// display name, or the name to show as it is.
enum class SenderNames : std::uint8_t { kWindowsIds, kDisplayNames };

class NotificationCentre {
 public:
  virtual ~NotificationCentre() = default;
  // How the centre's database names the senders. Thread-safe.
  virtual SenderNames sender_names() const { return SenderNames::kWindowsIds; }
  // The folder holding "wpndatabase.db" (with its -wal and -shm files); nullopt when there is none.
  // Thread-safe.
  virtual std::optional<std::filesystem::path> database_folder() const = 0;
  // Withdraws these notifications from the desktop, each only while the notification server
  // that issued it still shows it. Blocking; called on a worker thread; failures are ignored.
  virtual void remove(const std::vector<std::uint32_t>& ids) = 0;
  // Withdraws every listed toast the desktop still shows. Blocking, like remove().
  virtual void clear() = 0;
};

}  // namespace quorvel

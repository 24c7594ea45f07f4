#pragma once
// The desktop's notification centre: where its notification database lives, and how to take
// notifications off the screen. Implemented by platform/linux/notices_dbus.cpp, which records the
// session's notifications into a database of its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace quorvel {

// How a notification database holds its senders and texts.
// kWindows: Windows' own. NotificationHandler.PrimaryId is an application id (a package id, an
//   executable path, a dotted name) that the Windows naming rules shorten to a display name, and
//   each <text> of a payload is toast markup: references are decoded, then tags dropped.
// kRecorded: this program's record of the desktop's notifications. PrimaryId is the name to show,
//   and each <text> is plain text, only escaped for XML: it is decoded and shown as the sender
//   wrote it, angle brackets included.
enum class NoticeFormat : std::uint8_t { kWindows, kRecorded };

class NotificationCentre {
 public:
  virtual ~NotificationCentre() = default;
  // How the centre's database holds senders and texts. Thread-safe.
  virtual NoticeFormat notice_format() const { return NoticeFormat::kWindows; }
  // The folder holding "wpndatabase.db" (with its -wal and -shm files); nullopt when there is none.
  // Thread-safe.
  virtual std::optional<std::filesystem::path> database_folder() const = 0;
  // Withdraws these notifications (the numbers of their rows in the database) from the desktop,
  // each only while the notification server that issued it still shows it. Blocking; called on a
  // worker thread; failures are ignored.
  virtual void remove(const std::vector<std::uint32_t>& ids) = 0;
  // Withdraws every listed toast the desktop still shows. Blocking, like remove().
  virtual void clear() = 0;
};

}  // namespace quorvel

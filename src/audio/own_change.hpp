#pragma once
// The latest volume or brightness change the program made itself, so the on-screen indicator can
// leave out the echo of the user's own slider or button.
#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>

namespace quorvel {

enum class OwnChangeKind { Volume, Brightness };

inline constexpr std::chrono::milliseconds kOwnChangeWindow{900};

// Holds only the most recent own change of either kind. Thread-safe.
class OwnChangeSlot {
 public:
  void note(OwnChangeKind kind, std::chrono::steady_clock::time_point at);
  // True when the latest own change is of `kind` and less than 900 ms old at `now`.
  bool suppressed(OwnChangeKind kind, std::chrono::steady_clock::time_point now) const;

 private:
  struct Change {
    OwnChangeKind kind;
    std::chrono::steady_clock::time_point at;
  };
  mutable std::mutex mutex_;
  std::optional<Change> latest_;
};

// The process's slot.
OwnChangeSlot& own_change_slot();

}  // namespace quorvel

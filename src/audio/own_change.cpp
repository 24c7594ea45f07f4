/*
 * Keeps one mutex-guarded record of the program's latest own volume or brightness change and
 * answers whether a change seen at a given time is its echo.
 */
#include "audio/own_change.hpp"

namespace quorvel {

void OwnChangeSlot::note(OwnChangeKind kind, std::chrono::steady_clock::time_point at) {
  std::lock_guard lock(mutex_);
  latest_ = Change{kind, at};
}

bool OwnChangeSlot::suppressed(OwnChangeKind kind, std::chrono::steady_clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (!latest_ || latest_->kind != kind) return false;
  return now - latest_->at < kOwnChangeWindow;
}

OwnChangeSlot& own_change_slot() {
  static OwnChangeSlot slot;
  return slot;
}

}  // namespace quorvel

/*
 * Decides which pointer presses during a panel opening are kept from the page: opening_started
 * records whether the pointer sits on the pill, follow drops that pill once the pointer leaves it,
 * and pressed keeps a press only while the pill is still held and the opening progressed within
 * kBound. Kept buttons are held as bits until released, and a kept primary press can become a drag
 * through moved.
 */
#include "shell/opening_presses.hpp"

namespace quorvel {
namespace {

constexpr std::uint32_t kPrimary = 1;

bool on_pill(const LogicalBox& pill, LogicalPoint p) {
  constexpr double m = OpeningPresses::kPillMargin;
  return p.x >= pill.left - m && p.x <= pill.right + m && p.y >= pill.top - m && p.y <= pill.bottom + m;
}

// Buttons outside 1 to 32 map to no bit, so they are never held and their release always goes to
// the page.
std::uint32_t bit(std::uint32_t button) { return button >= 1 && button <= 32 ? 1u << (button - 1) : 0; }

bool dragged_from(LogicalPoint from, LogicalPoint to) {
  const double dx = to.x - from.x, dy = to.y - from.y;
  return dx * dx + dy * dy >= OpeningPresses::kDragThreshold * OpeningPresses::kDragThreshold;
}

}  // namespace

void OpeningPresses::opening_started(const LogicalBox& pill, std::optional<LogicalPoint> pointer) {
  on_screen_ = false;
  // An opening whose end is not yet told only refreshes its progress time, keeping the pill chosen
  // when it started.
  if (opening_ && !opening_->end_told) {
    opening_->progressed = clock_.monotonic();
    return;
  }
  const bool pointer_on_pill = pointer && on_pill(pill, *pointer);
  opening_ = Opening{clock_.monotonic(), pointer_on_pill ? std::optional(pill) : std::nullopt};
}

void OpeningPresses::progressed(bool on_screen) {
  on_screen_ = on_screen;
  if (!opening_) return;
  // An opening told to end lingers until the notch is reported on screen, and is then dropped.
  if (opening_->end_told && on_screen) return opening_.reset();
  opening_->progressed = clock_.monotonic();
}

void OpeningPresses::opening_ended() {
  // Already on screen, there is nothing left to wait for.
  if (!opening_ || on_screen_) return opening_.reset();
  opening_->end_told = true;
}

void OpeningPresses::follow(LogicalPoint p) {
  if (opening_ && opening_->pill && !on_pill(*opening_->pill, p)) opening_->pill.reset();
}

OpeningPresses::Drag OpeningPresses::moved(LogicalPoint p, bool primary_held) {
  follow(p);
  if (!primary_at_) return Drag::Idle;
  if (!primary_held) {
    primary_at_.reset();
    dragging_ = false;
    held_ &= ~bit(kPrimary);
    return Drag::Idle;
  }
  if (dragging_) return Drag::Moves;
  if (!dragged_from(*primary_at_, p)) return Drag::Idle;
  dragging_ = true;
  return Drag::Begins;
}

bool OpeningPresses::pressed(LogicalPoint p, std::uint32_t button) {
  follow(p);
  const bool kept = opening_ && opening_->pill && clock_.monotonic() - opening_->progressed <= kBound;
  // A new press of the button ends any earlier one, also one whose release never came.
  held_ = kept ? held_ | bit(button) : held_ & ~bit(button);
  if (button == kPrimary) {
    primary_at_ = kept ? std::optional(p) : std::nullopt;
    dragging_ = false;
  }
  return kept;
}

bool OpeningPresses::holds(std::uint32_t button) const { return (held_ & bit(button)) != 0; }

OpeningPresses::Release OpeningPresses::released(std::uint32_t button) {
  const bool kept = holds(button);
  held_ &= ~bit(button);
  const bool drag_ended = button == kPrimary && kept && dragging_;
  if (button == kPrimary) {
    primary_at_.reset();
    dragging_ = false;
  }
  if (drag_ended) return Release::EndsDrag;
  return kept ? Release::Kept : Release::ToPage;
}

}  // namespace quorvel

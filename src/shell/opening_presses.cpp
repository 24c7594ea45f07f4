#include "shell/opening_presses.hpp"

namespace quorvel {
namespace {

bool on_pill(const LogicalBox& pill, LogicalPoint p) {
  constexpr double m = OpeningPresses::kPillMargin;
  return p.x >= pill.left - m && p.x <= pill.right + m && p.y >= pill.top - m && p.y <= pill.bottom + m;
}

std::uint32_t bit(std::uint32_t button) { return button >= 1 && button <= 32 ? 1u << (button - 1) : 0; }

}  // namespace

void OpeningPresses::opening_started(const LogicalBox& pill, std::optional<LogicalPoint> pointer) {
  const bool pointer_on_pill = pointer && on_pill(pill, *pointer);
  opening_ = Opening{clock_.monotonic(), pointer_on_pill ? std::optional(pill) : std::nullopt};
  on_screen_ = false;
}

void OpeningPresses::progressed(bool on_screen) {
  on_screen_ = on_screen;
  if (!opening_) return;
  if (opening_->end_told && on_screen) return opening_.reset();
  opening_->progressed = clock_.monotonic();
}

void OpeningPresses::opening_ended() {
  if (!opening_ || on_screen_) return opening_.reset();
  opening_->end_told = true;
}

void OpeningPresses::moved(LogicalPoint p) {
  if (opening_ && opening_->pill && !on_pill(*opening_->pill, p)) opening_->pill.reset();
}

bool OpeningPresses::pressed(LogicalPoint p, std::uint32_t button) {
  moved(p);
  const bool kept = opening_ && opening_->pill && clock_.monotonic() - opening_->progressed <= kBound;
  // A new press of the button ends any earlier one, also one whose release never came.
  held_ = kept ? held_ | bit(button) : held_ & ~bit(button);
  return kept;
}

bool OpeningPresses::holds(std::uint32_t button) const { return (held_ & bit(button)) != 0; }

bool OpeningPresses::released(std::uint32_t button) {
  const bool kept = holds(button);
  held_ &= ~bit(button);
  return kept;
}

}  // namespace quorvel

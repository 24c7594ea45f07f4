#pragma once
// Tells memory that grows with every opening of the panel (what each opening keeps) from memory
// that steps up to a higher level once, late, and then stays there (a cache or a buffer pool that
// fills on a loaded machine): the first keeps growing batch after batch, the second goes flat.
#include <cstddef>
#include <ostream>
#include <span>

namespace quorvel::testing {

// The memory a process holds at rest after `openings` openings.
struct RestLevel {
  int openings = 0;
  double mb = 0;
};

struct TrendBounds {
  // Rest levels judged together: the latest ones, spanning window - 1 batches of openings.
  std::size_t window = 4;
  // Growth over the judged levels, in MB per opening, above which memory still grows.
  double mb_per_opening = 0.1;
  // Openings after which memory still growing is growing for good.
  int max_openings = 400;
};

enum class Trend {
  flat,       // the latest levels grow by at most the bound per opening
  growing,    // they still grow by more after the last opening allowed
  needs_more  // not enough levels yet, or growing with openings still allowed: open again
};

inline std::ostream& operator<<(std::ostream& out, Trend trend) {
  return out << (trend == Trend::flat ? "flat" : trend == Trend::growing ? "growing" : "needs more");
}

// Growth per opening over the last `window` levels, least squares (0 with fewer than two levels, or
// all at one count of openings). One level standing apart moves it far less than a difference of
// two would.
inline double growth_per_opening(std::span<const RestLevel> levels, std::size_t window) {
  if (levels.size() > window) levels = levels.last(window);
  if (levels.size() < 2) return 0;
  double mean_x = 0, mean_y = 0;
  for (const RestLevel& level : levels) {
    mean_x += level.openings;
    mean_y += level.mb;
  }
  mean_x /= static_cast<double>(levels.size());
  mean_y /= static_cast<double>(levels.size());
  double covariance = 0, variance = 0;
  for (const RestLevel& level : levels) {
    covariance += (level.openings - mean_x) * (level.mb - mean_y);
    variance += (level.openings - mean_x) * (level.openings - mean_x);
  }
  return variance > 0 ? covariance / variance : 0;
}

// Judges the levels measured so far, oldest first. Only the latest window counts: a level that
// stepped up and then stayed flat leaves the window as more batches are opened, while memory that
// every opening keeps grows in every window.
inline Trend judge_trend(std::span<const RestLevel> levels, const TrendBounds& bounds = {}) {
  if (levels.size() < bounds.window) return Trend::needs_more;
  if (growth_per_opening(levels, bounds.window) <= bounds.mb_per_opening) return Trend::flat;
  return levels.back().openings >= bounds.max_openings ? Trend::growing : Trend::needs_more;
}

}  // namespace quorvel::testing

/*
 * Builds exact expected times for tests: utc gives the Instant for a UTC calendar time, and wall
 * gives the same fields as a WallTime with no zone applied.
 */
#pragma once
#include <date/date.h>

#include "ics/ics_time.hpp"

namespace quorvel::ics::testing {

inline Instant utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  auto day = date::sys_days{date::year{y} / date::month{mo} / date::day{d}};
  // For example, utc(2024, 1, 5, 9) is that day's midnight plus 32400 seconds.
  return Instant{day.time_since_epoch()} + std::chrono::seconds{h * 3600 + mi * 60 + s};
}

inline WallTime wall(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
  return WallTime{utc(y, mo, d, h, mi, s).time_since_epoch()};
}

}  // namespace quorvel::ics::testing

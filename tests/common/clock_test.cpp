/*
 * Tests that unix_ms_at clamps readings before the epoch to 0 and truncates later ones to whole
 * milliseconds. For example, 999,999 ns gives 0 and 999,999,900 ns gives 999, never rounding up.
 */
#include "common/clock.hpp"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(UnixMs, TruncatesToTheMillisecondAndClampsBefore1970) {
  using namespace std::chrono;
  using std::chrono::system_clock;
  const system_clock::time_point epoch{};
  struct Case {
    system_clock::time_point reading;
    std::uint64_t want;
  } cases[] = {
      {epoch - hours(24 * 365), 0},
      {epoch - nanoseconds(1), 0},
      {epoch, 0},
      {epoch + nanoseconds(999'999), 0},
      {epoch + milliseconds(1), 1},
      {epoch + nanoseconds(999'999'900), 999},  // 1970-01-01T00:00:00.9999999Z
      {epoch + seconds(1), 1000},
      {epoch + milliseconds(1'700'000'000'123) + microseconds(999), 1'700'000'000'123},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unix_ms_at(c.reading), c.want) << c.reading.time_since_epoch().count() << " ns";
}

}  // namespace
}  // namespace quorvel

// How soon the page is loaded again after its web process ended.
#include "shell/page_restarts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::duration<double>;

struct End {
  double after_load_s;  // how long the page lived after it was (re)loaded
  double wait_s;        // the wait the policy answers
};

// Each row: the page's ends, each some time after it was last loaded, and the waits answered.
struct Row {
  std::string what;
  std::vector<End> ends;
};

TEST(PageRestarts, BacksOffAfterThreeEndsInAMinuteAndRecoversAfterAWellMinute) {
  const Row rows[] = {
      {"two ends come back at once", {{5, 0}, {5, 0}}},
      {"the third end within a minute backs off, doubling up to a minute",
       {{1, 0}, {1, 0}, {1, 2}, {1, 4}, {1, 8}, {1, 16}, {1, 32}, {1, 60}, {1, 60}}},
      {"three ends spread over most of a minute still count", {{20, 0}, {19, 0}, {19, 2}}},
      {"ends more than a minute apart never wait", {{61, 0}, {60, 0}, {75, 0}, {60, 0}}},
      // After a back-off of a minute the older ends have left the window: the page that ends again
      // at once must not be taken as well.
      {"a page that keeps ending right after each load stays backed off",
       {{0, 0}, {0, 0}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {0, 32}, {0, 60}, {0.5, 60}, {0.5, 60}}},
      // Its end counts as the first of a new run of three.
      {"a page that lived a minute starts afresh", {{1, 0}, {1, 0}, {1, 2}, {1, 4}, {60, 0}, {1, 0}, {1, 2}}},
  };
  for (const Row& row : rows) {
    const auto start = PageRestarts::Clock::time_point{} + 1000s;
    PageRestarts restarts(start);
    auto loaded = start;
    int n = 0;
    for (const End& end : row.ends) {
      const auto now = loaded + std::chrono::duration_cast<PageRestarts::Clock::duration>(Seconds(end.after_load_s));
      const auto wait = restarts.on_end(now);
      EXPECT_DOUBLE_EQ(std::chrono::duration_cast<Seconds>(wait).count(), end.wait_s) << row.what << ", end " << n;
      loaded = now + wait;
      ++n;
    }
  }
}

}  // namespace
}  // namespace quorvel

// What turning the notch's outline into X shape rectangles costs on the main thread, once for
// each size the page reports (about a dozen per opening) while the screen is not composited: the
// pill and the open panel.
#include <benchmark/benchmark.h>

#include "shell/notch_outline.hpp"

namespace quorvel {
namespace {

const DrawnArea kPill{{298, 0, 264, 40}, {0, 0, 40, 40}, 20, NotchEdge::Top};
const DrawnArea kPanel{{0, 0, 860, 628}, {0, 0, 26, 26}, 20, NotchEdge::Top};

void run(benchmark::State& state, const DrawnArea& area) {
  std::size_t rects = 0;
  for (auto _ : state) {
    auto out = outline_rects(area, 860, 680);
    rects = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["rects"] = static_cast<double>(rects);
}

BENCHMARK_CAPTURE(run, pill, kPill);
BENCHMARK_CAPTURE(run, panel, kPanel);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();

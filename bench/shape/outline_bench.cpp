// What turning the notch's outline into X shape rectangles costs on the main thread, once for
// each size the page reports (about a dozen per opening): the pill and the open panel, with and
// without a compositor.
#include <benchmark/benchmark.h>

#include "shell/notch_outline.hpp"

namespace quorvel {
namespace {

const DrawnArea kPill{{298, 0, 264, 40}, {0, 0, 40, 40}, 20, NotchEdge::Top};
const DrawnArea kPanel{{0, 0, 860, 628}, {0, 0, 26, 26}, 20, NotchEdge::Top};
const DrawnArea kHaloPill{{298, 0, 264, 40}, {0, 0, 40, 40}, 20, NotchEdge::Top, 24};

void run(benchmark::State& state, const DrawnArea& area, OutlineCoverage coverage) {
  std::size_t rects = 0;
  for (auto _ : state) {
    auto out = outline_rects(area, 860, 680, coverage);
    rects = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["rects"] = static_cast<double>(rects);
}

BENCHMARK_CAPTURE(run, pill_without_compositor, kPill, OutlineCoverage::Centres);
BENCHMARK_CAPTURE(run, pill_composited, kPill, OutlineCoverage::Touched);
BENCHMARK_CAPTURE(run, halo_pill_composited, kHaloPill, OutlineCoverage::Touched);
BENCHMARK_CAPTURE(run, panel_without_compositor, kPanel, OutlineCoverage::Centres);
BENCHMARK_CAPTURE(run, panel_composited, kPanel, OutlineCoverage::Touched);

}  // namespace
}  // namespace quorvel

BENCHMARK_MAIN();

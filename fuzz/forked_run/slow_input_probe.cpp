// Stands for a fuzz target that meets an input slower than the per-input time-out: every input is
// one, so each forked child ends on the first it runs, the last child too. Only
// run_forked_test.sh runs it; bench/fuzz_all.sh, which runs the *_fuzz targets, leaves it out.
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) {
  for (volatile unsigned spins = 0;; spins = spins + 1) {
  }
}

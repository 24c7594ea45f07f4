#include "shell/allocator_tuning.hpp"

#include <dlfcn.h>

namespace quorvel {
namespace {

// libpas (WebKit's allocator) exports its scavenger's period as a plain global the scavenger thread
// reads on each round. Looked up at run time so a WebKit without it still runs.
double* scavenge_period() {
  return static_cast<double*>(dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds"));
}

}  // namespace

bool relax_allocator_scavenger() {
  double* period = scavenge_period();
  if (!period) return false;
  double current = 0;
  __atomic_load(period, &current, __ATOMIC_RELAXED);
  if (current < kAllocatorScavengePeriodMs) {
    double wanted = kAllocatorScavengePeriodMs;
    __atomic_store(period, &wanted, __ATOMIC_RELAXED);
  }
  return true;
}

double allocator_scavenge_period_ms() {
  double* period = scavenge_period();
  if (!period) return -1;
  double current = 0;
  __atomic_load(period, &current, __ATOMIC_RELAXED);
  return current;
}

}  // namespace quorvel

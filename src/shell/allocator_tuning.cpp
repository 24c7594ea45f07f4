#include "shell/allocator_tuning.hpp"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

namespace quorvel {
namespace {

// libpas (WebKit's allocator) exports its scavenger's period as a plain global the scavenger thread
// reads on each round. Looked up at run time so a WebKit without it still runs.
double* scavenge_period() {
  return static_cast<double*>(dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds"));
}

// Returns every free page WebKit's allocator holds now, not only those its periodic scavenger finds
// old enough. Looked up at run time as above.
void scavenge_now() {
  using Scavenge = void (*)();
  if (auto run = reinterpret_cast<Scavenge>(dlsym(RTLD_DEFAULT, "pas_scavenger_run_synchronously_now"))) run();
}

long resident_kb() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

}  // namespace

void return_freed_heap_pages() {
  static std::once_flag started;
  std::call_once(started, [] {
    try {
      std::thread([] {
        pthread_setname_np(pthread_self(), "heap-trim");
        long since = resident_kb();
        for (;;) {
          std::this_thread::sleep_for(std::chrono::seconds(kHeapTrimPeriodSeconds));
          const long now = resident_kb();
          if (now < since + kHeapTrimGrowthKb) {
            since = std::min(since, now);
            continue;
          }
          scavenge_now();
          malloc_trim(0);
          since = resident_kb();
        }
      }).detach();
    } catch (const std::system_error&) {
      // No thread: the memory stays with the allocator, as it did before.
    }
  });
}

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

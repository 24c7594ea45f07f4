#pragma once
// A process's private memory read from its /proc/<pid>/smaps, with the part that lies in the heaps
// glibc's allocator gives threads other than the main one told apart.
#include <istream>

namespace quorvel::testing {

struct PrivateMemory {
  long dirty_kb = 0;         // private dirty pages: what the process has written itself
  long thread_heaps_kb = 0;  // of them, those in glibc's per-thread heaps
};

// glibc makes each per-thread heap as one 64 MiB reservation on a 64 MiB boundary, of which it
// makes the front writable as the heap grows: an anonymous writable mapping starting on that
// boundary and either 64 MiB long or followed by the inaccessible rest of its reservation.
PrivateMemory private_memory_from_smaps(std::istream& smaps);

}  // namespace quorvel::testing

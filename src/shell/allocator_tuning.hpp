#pragma once

namespace quorvel {

// WebKit's allocator hands freed memory back to the system from a thread that wakes every
// 100 ms for as long as anything was freed in the last seconds. A page that asks the host
// something every second keeps that thread awake all day, in the program and in its web process,
// and on this notch it was the largest single idle cost. Waking once a second returns the same
// memory at most a second later.
inline constexpr double kAllocatorScavengePeriodMs = 1000;

// Lengthens the allocator's scavenging period in this process to kAllocatorScavengePeriodMs, never
// shortening it. false: this WebKit's allocator has no such setting (another allocator, an older or
// newer build), and nothing changed.
bool relax_allocator_scavenger();

// The period in effect in this process, or a negative number when the allocator has no such setting.
double allocator_scavenge_period_ms();

// glibc's allocator keeps the pages that threads free in the middle of its arenas and hands back
// only what lies at an arena's end, and WebKit's scavenger returns only pages that have stayed free
// for a while. WebKit's painting and compositing threads free megabytes of buffers with every
// opening of the panel, of which the web process then held 10 to 20 MB for good. A thread of its
// own ("heap-trim") looks at the process's resident memory every kHeapTrimPeriodSeconds and, once
// it has grown by kHeapTrimGrowthKb since its last look, has both allocators return every whole
// free page they hold. Starts once per process; later calls do nothing.
inline constexpr int kHeapTrimPeriodSeconds = 10;
inline constexpr long kHeapTrimGrowthKb = 4 * 1024;
void return_freed_heap_pages();

}  // namespace quorvel

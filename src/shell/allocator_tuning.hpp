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

}  // namespace quorvel

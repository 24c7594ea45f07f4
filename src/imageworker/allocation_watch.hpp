#pragma once
// Whether an allocation of this process has failed (under its memory limit): a codec that could
// not allocate says so in its own words, or not at all (libwebp's simple decoder calls the data
// damaged), so the worker watches the allocator itself. Always false in a sanitizer build, whose
// allocator is its own.
extern "C" int quorvel_allocation_refused(void);

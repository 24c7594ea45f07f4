/* The C allocator's entry points, each passed on to glibc's own and noting a refusal. glibc lets a
   program provide them, and everything here (operator new, the codecs) allocates through them. C,
   not C++: these are the C library's own declarations. */
#include <errno.h>
#include <stddef.h>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_OWN_ALLOCATOR 1
#endif
#endif

static volatile int refused = 0;

int quorvel_allocation_refused(void) { return __atomic_load_n(&refused, __ATOMIC_RELAXED); }

#ifndef QUORVEL_OWN_ALLOCATOR
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

static void* noted(void* p, int asked) {
  if (!p && asked) __atomic_store_n(&refused, 1, __ATOMIC_RELAXED);
  return p;
}

void* malloc(size_t size) { return noted(__libc_malloc(size), size > 0); }
void* calloc(size_t count, size_t size) { return noted(__libc_calloc(count, size), count > 0 && size > 0); }
void* realloc(void* p, size_t size) { return noted(__libc_realloc(p, size), size > 0); }
void* memalign(size_t alignment, size_t size) { return noted(__libc_memalign(alignment, size), size > 0); }
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p;
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  p = memalign(alignment, size);
  if (!p && size > 0) return ENOMEM;
  *out = p;
  return 0;
}
#endif

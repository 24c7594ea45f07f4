// Loaded by WebKit into the page's web process (the shell points the web context at the folder
// this library is built into). It only tunes that process's allocators the way the shell tunes its
// own; it touches no page and speaks to nobody.
#include "shell/allocator_tuning.hpp"

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(void* /*extension*/) {
  quorvel::relax_allocator_scavenger();
  quorvel::return_freed_heap_pages();
}

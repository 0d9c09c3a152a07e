// The heap under the whole engine. The lowest layer allocates here, and
// core/memory.h over it, so the fault injection below counts every
// allocation of every layer. One heap: a block from any allocator of this
// file or of core/memory.h may be freed by KyHostFree or KyMemoryFree.
#ifndef KY_PLATFORM_HOST_HOST_MEMORY_H
#define KY_PLATFORM_HOST_HOST_MEMORY_H

#include <cstddef>
#include <new>
#include <utility>

// Fault injection, in builds with KY_FAULT_INJECTION: after
// KyHostMemoryFailAt(n) the allocations of this thread succeed n times and
// the (n+1)th fails, once (negative: none). core/memory.h passes these on.
#if defined(KY_FAULT_INJECTION)
bool KyHostMemoryInjectFailure();
#else
inline bool KyHostMemoryInjectFailure() { return false; }
#endif
void KyHostMemoryFailAt(long p_successes);
bool KyHostMemoryFailureInjected();
void KyHostMemoryFailNever();

// How many allocations of this thread have answered null, for want of memory
// or injected, in every build. Code that reads a null answer as "not this"
// and tries something else compares it before and after, so that running
// out of memory on the way still fails the whole.
unsigned long KyHostMemoryFailureCount();
// Counts an allocation that answered null (for allocators outside this file).
void KyHostMemoryNoteFailure();

// Null only when out of memory: a request for zero bytes gets a real block.
void *KyHostMalloc(size_t p_size);
// Zeroed; the count x size overflowing fails like out of memory.
void *KyHostCalloc(size_t p_count, size_t p_size);
// Null when out of memory, the block then untouched and still owned.
void *KyHostRealloc(void *p_block, size_t p_size);
char *KyHostStrdup(const char *p_text);
void KyHostFree(void *p_block);

// A new object, or null when out of memory (core/memory.h's KyNew for the
// layers that may not include it).
template <typename T, typename... A>
inline T *KyHostNew(A &&...p_arguments) {
  T *t_object = KyHostMemoryInjectFailure() ? nullptr : new (std::nothrow) T(std::forward<A>(p_arguments)...);
  if (t_object == nullptr) KyHostMemoryNoteFailure();
  return t_object;
}

#endif

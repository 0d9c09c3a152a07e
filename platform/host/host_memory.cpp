/*
 * Wraps the C heap so that every null answer is counted for the calling thread, and so that a
 * build with fault injection can make one chosen allocation fail. The allocators ask the injector
 * before the C library and pass the result through one counting helper. The count and the
 * injection state are per thread, so no locking is needed.
 */
#include "platform/host/host_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
thread_local unsigned long t_failures = 0;

void *Counted(void *p_block) {
  if (p_block == nullptr) t_failures++;
  return p_block;
}
}  // namespace

unsigned long KyHostMemoryFailureCount() { return t_failures; }
void KyHostMemoryNoteFailure() { t_failures++; }

#if defined(KY_FAULT_INJECTION)
namespace {
// Per thread, so worker threads cannot take a failure meant for the test.
thread_local long t_successes_left = -1;
thread_local bool t_failure_injected = false;
}  // namespace

bool KyHostMemoryInjectFailure() {
  if (t_successes_left < 0) return false;
  // After KyHostMemoryFailAt(2) the calls find 2, 1 and 0 here: two pass, the third fails and
  // leaves -1, which turns the injection off again.
  if (t_successes_left-- > 0) return false;
  t_failure_injected = true;
  return true;
}
void KyHostMemoryFailAt(long p_successes) {
  t_successes_left = p_successes;
  t_failure_injected = false;
}
bool KyHostMemoryFailureInjected() { return t_failure_injected; }
void KyHostMemoryFailNever() { t_successes_left = -1; }
#else
void KyHostMemoryFailAt(long) {}
bool KyHostMemoryFailureInjected() { return false; }
void KyHostMemoryFailNever() {}
#endif

void *KyHostMalloc(size_t p_size) {
  if (KyHostMemoryInjectFailure()) return Counted(nullptr);
  return Counted(malloc(p_size != 0 ? p_size : 1));
}

void *KyHostCalloc(size_t p_count, size_t p_size) {
  // Dividing finds the overflow without computing the product. This refusal comes before the
  // injector, so it does not use up a planned success.
  if (p_size != 0 && p_count > SIZE_MAX / p_size) return Counted(nullptr);
  if (KyHostMemoryInjectFailure()) return Counted(nullptr);
  size_t t_bytes = p_count * p_size;
  return Counted(calloc(t_bytes != 0 ? t_bytes : 1, 1));
}

void *KyHostRealloc(void *p_block, size_t p_size) {
  if (KyHostMemoryInjectFailure()) return Counted(nullptr);
  // realloc to zero bytes may free the block; keep it alive instead.
  return Counted(realloc(p_block, p_size != 0 ? p_size : 1));
}

char *KyHostStrdup(const char *p_text) {
  size_t t_length = strlen(p_text);
  char *t_copy = static_cast<char *>(KyHostMalloc(t_length + 1));
  if (t_copy != nullptr) memcpy(t_copy, p_text, t_length + 1);
  return t_copy;
}

void KyHostFree(void *p_block) { free(p_block); }

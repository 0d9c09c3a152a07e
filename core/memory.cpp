// Memory blocks over the host heap (platform/host/host_memory.h).
//
// Invariants kept here:
// - A request for zero bytes still gets a real block (one byte), so a null
//   answer always means out of memory and never "nothing asked for".
// - Sizes computed as count x element size are checked for overflow; an
//   overflowing request fails like an out-of-memory one, and is counted as
//   one (KyMemoryFailureCount).
// - Null with a zero length is accepted by the copy and compare helpers
//   (the C library forbids it even when no byte is touched).
#include "core/memory.h"

#include <cstring>

#include "core/assert.h"

namespace {

constexpr size_t kGrowSmallStep = 4 * 1024;
constexpr size_t kGrowLargeStep = 64 * 1024;

bool MultiplySize(size_t p_count, size_t p_element_size, size_t &r_bytes) {
  if (p_element_size != 0 && p_count > SIZE_MAX / p_element_size) {
    KyHostMemoryNoteFailure();
    return false;
  }
  r_bytes = p_count * p_element_size;
  return true;
}

// The room a growable block has for a used size: whole 4 KB steps below
// 64 KB, whole 64 KB steps from there on. Saturates rather than wrapping.
size_t GrowableRoom(size_t p_used) {
  size_t t_step = p_used < kGrowLargeStep ? kGrowSmallStep : kGrowLargeStep;
  if (p_used > SIZE_MAX - (t_step - 1)) return SIZE_MAX;
  return (p_used + t_step - 1) & ~(t_step - 1);
}

}  // namespace

void KyMemoryFailAt(long p_successes) { KyHostMemoryFailAt(p_successes); }
bool KyMemoryFailureInjected() { return KyHostMemoryFailureInjected(); }
void KyMemoryFailNever() { KyHostMemoryFailNever(); }

void KyMemoryFreer::operator()(void *p_block) const { KyMemoryFree(p_block); }

bool KyGrowableBytes::append(const void *p_bytes, size_t p_count) {
  if (p_count == 0) return true;
  void *t_block = m_block.release();
  size_t t_length = m_length;
  // The block stays valid when growing fails.
  bool t_done = KyMemoryAppendGrowable(t_block, t_length, p_bytes, 1, p_count) == 0;
  m_block.reset(static_cast<uint8_t *>(t_block));
  if (t_done) m_length = t_length;
  return t_done;
}

void KyGrowableBytes::truncate(size_t p_length) {
  KY_ASSERT(p_length <= m_length);
  if (p_length < m_length) m_length = p_length;
}

KyOwnedBlock<uint8_t> KyGrowableBytes::take() {
  m_length = 0;
  return std::move(m_block);
}

void *KyMemoryMalloc(size_t p_size) { return KyHostMalloc(p_size); }

bool KyMemoryAllocate(size_t p_size, void *&r_block) {
  void *t_block = KyMemoryMalloc(p_size);
  if (t_block == nullptr) return false;
  r_block = t_block;
  return true;
}

bool KyMemoryReallocate(void *p_block, size_t p_new_size, void *&r_new_block) {
  void *t_block = KyHostRealloc(p_block, p_new_size);
  if (t_block == nullptr) return false;
  r_new_block = t_block;
  return true;
}

bool KyMemoryNew(size_t p_size, void *&r_block) {
  void *t_block = KyHostCalloc(p_size, 1);
  if (t_block == nullptr) return false;
  r_block = t_block;
  return true;
}

bool KyMemoryNewArray(size_t p_count, size_t p_element_size, void *&r_block) {
  size_t t_bytes;
  if (!MultiplySize(p_count, p_element_size, t_bytes)) return false;
  return KyMemoryNew(t_bytes, r_block);
}

bool KyMemoryAllocateBytes(size_t p_count, void *&r_block) { return KyMemoryNewArray(p_count, 1, r_block); }

bool KyMemoryNewPointerArray(size_t p_count, void **&r_block) {
  void *t_block;
  if (!KyMemoryNewArray(p_count, sizeof(void *), t_block)) return false;
  r_block = static_cast<void **>(t_block);
  return true;
}

bool KyMemoryNewUInt16Array(size_t p_count, uint16_t *&r_block) {
  void *t_block;
  if (!KyMemoryNewArray(p_count, sizeof(uint16_t), t_block)) return false;
  r_block = static_cast<uint16_t *>(t_block);
  return true;
}

bool KyMemoryResizeArray(size_t p_new_count, size_t p_element_size, void *&x_block, size_t &x_count) {
  size_t t_new_bytes;
  if (!MultiplySize(p_new_count, p_element_size, t_new_bytes)) return false;
  void *t_block;
  if (!KyMemoryReallocate(x_block, t_new_bytes, t_block)) return false;
  if (p_new_count > x_count) {
    size_t t_old_bytes = x_count * p_element_size;
    memset(static_cast<uint8_t *>(t_block) + t_old_bytes, 0, t_new_bytes - t_old_bytes);
  }
  x_block = t_block;
  x_count = p_new_count;
  return true;
}

bool KyMemoryAllocateCopy(const void *p_bytes, size_t p_length, void *&r_block) {
  void *t_block;
  if (!KyMemoryAllocate(p_length, t_block)) return false;
  KyMemoryCopy(t_block, p_bytes, p_length);
  r_block = t_block;
  return true;
}

void KyMemoryFree(void *p_block) { KyHostFree(p_block); }

void KyMemoryDeallocate(void *p_block) { KyHostFree(p_block); }

void KyMemoryClear(void *p_block, size_t p_length) {
  if (p_length != 0) memset(p_block, 0, p_length);
}

void KyMemoryCopy(void *p_destination, const void *p_source, size_t p_length) {
  if (p_length != 0) memcpy(p_destination, p_source, p_length);
}

void KyMemoryMove(void *p_destination, const void *p_source, size_t p_length) {
  if (p_length != 0) memmove(p_destination, p_source, p_length);
}

bool KyMemoryEqual(const void *p_left, const void *p_right, size_t p_length) {
  return p_length == 0 || memcmp(p_left, p_right, p_length) == 0;
}

bool KyArrayResize(void *&x_block, size_t p_old_count, size_t p_new_count, size_t p_element_size) {
  size_t t_new_bytes;
  if (!MultiplySize(p_new_count, p_element_size, t_new_bytes)) return false;
  void *t_block;
  if (!KyMemoryAllocate(t_new_bytes, t_block)) return false;
  size_t t_kept = (p_old_count < p_new_count ? p_old_count : p_new_count) * p_element_size;
  if (x_block != nullptr) KyMemoryCopy(t_block, x_block, t_kept);
  else t_kept = 0;
  // The new tail is zeroed so no caller ever reads uninitialised elements.
  KyMemoryClear(static_cast<uint8_t *>(t_block) + t_kept, t_new_bytes - t_kept);
  KyMemoryFree(x_block);
  x_block = t_block;
  return true;
}

int KyMemoryAppendGrowable(void *&x_block, size_t &x_used, const void *p_bytes, size_t p_element_size,
                           size_t p_count) {
  const int kDone = 0;
  const int kError = 2;
  size_t t_bytes;
  if (!MultiplySize(p_count, p_element_size, t_bytes)) return kError;
  if (t_bytes > SIZE_MAX - x_used) {
    KyHostMemoryNoteFailure();
    return kError;
  }
  size_t t_new_used = x_used + t_bytes;
  if (x_block == nullptr || GrowableRoom(x_used) < t_new_used) {
    size_t t_room = GrowableRoom(t_new_used);
    void *t_block;
    if (!KyMemoryReallocate(x_block, t_room, t_block)) return kError;
    x_block = t_block;
  }
  KyMemoryCopy(static_cast<uint8_t *>(x_block) + x_used, p_bytes, t_bytes);
  x_used = t_new_used;
  return kDone;
}

// Memory blocks: every allocation of the engine goes through these, so the
// out-of-memory answer is one false result everywhere, never an exception.
// Objects are made with KyNew / KyMakeOwned (never a plain new, which
// cannot answer null), so they share that answer and the fault injection
// below.
//
// Allocating functions answer true and hand the block out through their last
// parameter, which is untouched on failure. KyMemoryMalloc answers the block
// or null. Blocks are freed with KyMemoryFree / KyMemoryDeallocate (the same
// operation; null allowed).
#ifndef KY_CORE_MEMORY_H
#define KY_CORE_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "platform/host/host_memory.h"

// Fault injection, in builds with KY_FAULT_INJECTION (the test build): after
// KyMemoryFailAt(n), the allocations of this thread succeed n times and the
// (n+1)th fails, once; every allocating function here and KyNew count.
// Tests loop n upwards over an operation until it runs with no failure
// injected, checking each time that it failed cleanly. Other builds answer
// false and count nothing.
// The counting itself is the host heap's, so the lowest layer counts too.
inline bool KyMemoryInjectFailure() { return KyHostMemoryInjectFailure(); }
// Arms the next failure (negative: none).
void KyMemoryFailAt(long p_successes);
// Whether the armed failure has happened since it was armed.
bool KyMemoryFailureInjected();
// Disarms, whether or not the failure happened.
void KyMemoryFailNever();
// Allocations of this thread that answered null, in every build (see
// KyHostMemoryFailureCount).
inline unsigned long KyMemoryFailureCount() { return KyHostMemoryFailureCount(); }

bool KyMemoryAllocate(size_t p_size, void *&r_block);
bool KyMemoryReallocate(void *p_block, size_t p_new_size, void *&r_new_block);
bool KyMemoryNew(size_t p_size, void *&r_block);
bool KyMemoryNewArray(size_t p_count, size_t p_element_size, void *&r_block);
bool KyMemoryAllocateBytes(size_t p_count, void *&r_block);
bool KyMemoryNewPointerArray(size_t p_count, void **&r_block);
bool KyMemoryNewUInt16Array(size_t p_count, uint16_t *&r_block);
// Grows or shrinks to p_new_count elements; new elements are zero.
bool KyMemoryResizeArray(size_t p_new_count, size_t p_element_size, void *&x_block, size_t &x_count);
bool KyMemoryAllocateCopy(const void *p_bytes, size_t p_length, void *&r_block);
void *KyMemoryMalloc(size_t p_size);
void KyMemoryFree(void *p_block);
void KyMemoryDeallocate(void *p_block);
void KyMemoryClear(void *p_block, size_t p_length);
void KyMemoryCopy(void *p_destination, const void *p_source, size_t p_length);
void KyMemoryMove(void *p_destination, const void *p_source, size_t p_length);
bool KyMemoryEqual(const void *p_left, const void *p_right, size_t p_length);
// A new block of p_new_count elements holding the first min(old, new); the
// old block is freed.
bool KyArrayResize(void *&x_block, size_t p_old_count, size_t p_new_count, size_t p_element_size);
// Appends p_count elements to a block whose room is its used size rounded up
// to 4 KB (64 KB from 64 KB on). Answers 0, or 2 when out of memory.
int KyMemoryAppendGrowable(void *&x_block, size_t &x_used, const void *p_bytes, size_t p_element_size,
                           size_t p_count);

// A new object, or null when out of memory.
template <typename T, typename... A>
inline T *KyNew(A &&...p_arguments) {
  return KyHostNew<T>(std::forward<A>(p_arguments)...);
}
// The same, owned; empty when out of memory.
template <typename T, typename... A>
inline std::unique_ptr<T> KyMakeOwned(A &&...p_arguments) {
  return std::unique_ptr<T>(KyNew<T>(std::forward<A>(p_arguments)...));
}
// An array of p_count value-initialised objects (free with delete[]), or null.
template <typename T>
inline T *KyNewArray(size_t p_count) {
  T *t_array = KyMemoryInjectFailure() ? nullptr : new (std::nothrow) T[p_count]();
  if (t_array == nullptr) KyHostMemoryNoteFailure();
  return t_array;
}

// Room for one more row in an array of rows that x_rows owns, of which the
// first p_count are in use: a full array is replaced by one twice the size
// (at least 8 rows, at most 65535), the rows moved over. False when out of
// memory or when 65535 rows are in use; the rows are then as they were.
template <typename T>
inline bool KyRowsMakeRoom(std::unique_ptr<T[]> &x_rows, uint16_t &x_capacity, uint16_t p_count) {
  if (p_count < x_capacity) return true;
  if (x_capacity == UINT16_MAX) return false;
  uint32_t t_capacity = x_capacity < 8 ? 8u : x_capacity * 2u;
  if (t_capacity > UINT16_MAX) t_capacity = UINT16_MAX;
  std::unique_ptr<T[]> t_rows(KyNewArray<T>(t_capacity));
  if (t_rows == nullptr) return false;
  for (uint16_t i = 0; i < p_count; i++) t_rows[i] = std::move(x_rows[i]);
  x_rows = std::move(t_rows);
  x_capacity = static_cast<uint16_t>(t_capacity);
  return true;
}

// Owns a block of this file's allocators: frees it with KyMemoryFree.
struct KyMemoryFreer {
  void operator()(void *p_block) const;
};
template <typename T>
using KyOwnedBlock = std::unique_ptr<T, KyMemoryFreer>;

// A byte block that grows as bytes are appended (its room as
// KyMemoryAppendGrowable keeps it), can be cut back, and is handed on
// whole as an owned block.
class KyGrowableBytes {
 public:
  // Appends p_count bytes; false when out of memory or past SIZE_MAX, and
  // the bytes held are then as they were.
  bool append(const void *p_bytes, size_t p_count);
  // Cuts back to the first p_length bytes (no more than are held).
  void truncate(size_t p_length);
  const uint8_t *data() const { return m_block.get(); }
  size_t length() const { return m_length; }
  // Hands the block on (null when nothing was appended); empty afterwards.
  KyOwnedBlock<uint8_t> take();

 private:
  KyOwnedBlock<uint8_t> m_block;
  size_t m_length = 0;
};

// Typed conveniences over the byte forms above.
template <typename T>
inline bool KyMemoryAllocate(size_t p_size, T *&r_block) {
  void *t_block;
  if (!KyMemoryAllocate(p_size, t_block)) return false;
  r_block = static_cast<T *>(t_block);
  return true;
}
template <typename T>
inline bool KyMemoryNew(size_t p_size, T *&r_block) {
  void *t_block;
  if (!KyMemoryNew(p_size, t_block)) return false;
  r_block = static_cast<T *>(t_block);
  return true;
}
template <typename T>
inline bool KyMemoryNewArray(size_t p_count, T *&r_block) {
  void *t_block;
  if (!KyMemoryNewArray(p_count, sizeof(T), t_block)) return false;
  r_block = static_cast<T *>(t_block);
  return true;
}
template <typename T>
inline bool KyMemoryReallocate(T *p_block, size_t p_new_size, T *&r_new_block) {
  void *t_block;
  if (!KyMemoryReallocate(static_cast<void *>(p_block), p_new_size, t_block)) return false;
  r_new_block = static_cast<T *>(t_block);
  return true;
}
template <typename T>
inline bool KyMemoryResizeArray(size_t p_new_count, T *&x_block, size_t &x_count) {
  void *t_block = x_block;
  if (!KyMemoryResizeArray(p_new_count, sizeof(T), t_block, x_count)) return false;
  x_block = static_cast<T *>(t_block);
  return true;
}

// Resizes an owned block to p_new_size bytes (its contents kept up to the
// smaller size); false when out of memory, and the block is then as it was.
template <typename T>
inline bool KyMemoryReallocate(KyOwnedBlock<T> &x_block, size_t p_new_size) {
  using Element = typename KyOwnedBlock<T>::element_type;
  Element *t_block;
  if (!KyMemoryReallocate(x_block.get(), p_new_size, t_block)) return false;
  // The old block went with the reallocation.
  (void)x_block.release();
  x_block.reset(t_block);
  return true;
}

// Appends one element to an array with a 16-bit count, growing it by one:
// for short arrays that change rarely (handler parameters, declarations).
template <typename T>
inline bool KyMemoryAppendItem(T *&x_items, uint16_t &x_count, const T &p_item) {
  if (x_count == UINT16_MAX) return false;
  T *t_items;
  if (!KyMemoryReallocate(x_items, sizeof(T) * (x_count + 1u), t_items)) return false;
  x_items = t_items;
  x_items[x_count++] = p_item;
  return true;
}
// The same for an owned array; on failure it is as it was.
template <typename T>
inline bool KyMemoryAppendItem(KyOwnedBlock<T[]> &x_items, uint16_t &x_count, const T &p_item) {
  if (x_count == UINT16_MAX) return false;
  if (!KyMemoryReallocate(x_items, sizeof(T) * (x_count + 1u))) return false;
  x_items[x_count++] = p_item;
  return true;
}

#endif

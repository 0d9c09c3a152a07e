// KyRecordArray: a growable array of plain records (no constructors or
// destructors run) through the core memory helpers, for the readers and
// writers of text interchange forms. It doubles as it grows, so appending
// is amortised constant; a failed growth leaves it unchanged.
#ifndef KY_TEXT_RECORD_ARRAY_H
#define KY_TEXT_RECORD_ARRAY_H

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "core/memory.h"

template <typename T>
struct KyRecordArray {
  static_assert(std::is_trivially_copyable<T>::value, "records are copied as bytes");
  KyRecordArray() = default;
  KyRecordArray(const KyRecordArray &) = delete;
  KyRecordArray &operator=(const KyRecordArray &) = delete;
  ~KyRecordArray() { KyMemoryFree(items); }

  bool push(const T &p_item) {
    if (count == capacity) {
      size_t t_capacity = capacity;
      if (!KyMemoryResizeArray(capacity == 0 ? 16 : capacity * 2, items, t_capacity)) return false;
      capacity = t_capacity;
    }
    items[count++] = p_item;
    return true;
  }
  bool append(const T *p_items, size_t p_count) {
    if (capacity - count < p_count) {
      size_t t_want = capacity == 0 ? 16 : capacity * 2;
      if (t_want < count + p_count) t_want = count + p_count;
      size_t t_capacity = capacity;
      if (!KyMemoryResizeArray(t_want, items, t_capacity)) return false;
      capacity = t_capacity;
    }
    if (p_count != 0) memcpy(items + count, p_items, p_count * sizeof(T));
    count += p_count;
    return true;
  }
  T &last() { return items[count - 1]; }
  // The index of the value (compared with ==), added when missing; -1 when
  // it cannot be added.
  int32_t addunique(const T &p_value) {
    const int32_t t_found = find(p_value);
    if (t_found >= 0) return t_found;
    return push(p_value) ? int32_t(count - 1) : -1;
  }
  int32_t find(const T &p_value) const {
    for (size_t i = 0; i < count; i++)
      if (items[i] == p_value) return int32_t(i);
    return -1;
  }

  T *items = nullptr;
  size_t count = 0;
  size_t capacity = 0;
};

#endif

// KyGrowingArray: plain records appended one at a time, room grown 100 at
// a time (region data and rectangle lists are built this way).
#ifndef KY_PLATFORM_WINDOWS_GROWING_ARRAY_H
#define KY_PLATFORM_WINDOWS_GROWING_ARRAY_H

#include <cstdint>
#include <type_traits>

#include "core/memory.h"

template <typename T>
class KyGrowingArray {
  static_assert(std::is_trivially_copyable<T>::value, "moved by reallocation");

 public:
  // False when out of memory; the array is then as it was.
  bool append(const T &p_item) {
    if (m_count == m_capacity) {
      T *t_grown;
      if (!KyMemoryReallocate(m_items.get(), (size_t(m_capacity) + kGrowth) * sizeof(T), t_grown)) return false;
      (void)m_items.release();
      m_items.reset(t_grown);
      m_capacity += kGrowth;
    }
    m_items.get()[m_count++] = p_item;
    return true;
  }
  void clear() { m_count = 0; }
  const T *data() const { return m_items.get(); }
  T *data() { return m_items.get(); }
  uint32_t count() const { return m_count; }

 private:
  static constexpr uint32_t kGrowth = 100;
  KyOwnedBlock<T> m_items;
  uint32_t m_count = 0;
  uint32_t m_capacity = 0;
};

#endif

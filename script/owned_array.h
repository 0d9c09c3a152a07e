// Owning containers of parse-tree children.
//
// KyOwnedArray: a growable array that owns its elements (switch cases,
// variable subscripts, handlers). Elements keep their order; the getters borrow.
// Growing is the only allocation, and running out of memory answers false
// with the caller's element untouched.
//
// KyOwnedListAppend: the append of the lists linked through owning next
// pointers (statements, parameters).
#ifndef KY_SCRIPT_OWNED_ARRAY_H
#define KY_SCRIPT_OWNED_ARRAY_H

#include <algorithm>
#include <cstdint>
#include <memory>

#include "core/memory.h"

// D frees an element (KyMemoryFreer for blocks of core/memory.h).
template <typename T, typename D = std::default_delete<T>>
class KyOwnedArray {
 public:
  typedef std::unique_ptr<T, D> Owned;

  KyOwnedArray() : m_count(0), m_capacity(0) {}
  KyOwnedArray(const KyOwnedArray &) = delete;
  KyOwnedArray &operator=(const KyOwnedArray &) = delete;

  uint32_t count() const { return m_count; }
  // The element, or null past the end.
  T *get(uint32_t p_index) const { return p_index < m_count ? m_items[p_index].get() : nullptr; }

  // Takes x_item over; false (x_item still the caller's) when out of memory
  // or full.
  bool append(Owned &&x_item) {
    if (m_count == m_capacity && !grow()) return false;
    m_items[m_count++] = std::move(x_item);
    return true;
  }
  // Orders the elements (none null) by p_less on them.
  template <typename L>
  void sort(L p_less) {
    std::sort(m_items.get(), m_items.get() + m_count,
              [&](const Owned &p_left, const Owned &p_right) { return p_less(*p_left, *p_right); });
  }
  // Frees every element and the room.
  void clear() {
    m_items.reset();
    m_count = m_capacity = 0;
  }

 private:
  bool grow() {
    if (m_capacity > UINT32_MAX / 2) return false;
    uint32_t t_capacity = m_capacity == 0 ? 4 : m_capacity * 2;
    std::unique_ptr<Owned[]> t_items(KyNewArray<Owned>(t_capacity));
    if (t_items == nullptr) return false;
    for (uint32_t i = 0; i < m_count; i++) t_items[i] = std::move(m_items[i]);
    m_items = std::move(t_items);
    m_capacity = t_capacity;
    return true;
  }

  std::unique_ptr<Owned[]> m_items;
  uint32_t m_count;
  uint32_t m_capacity;
};

// Appends p_item to the list whose head x_first owns it and whose last
// element x_last borrows (null while the list is empty).
template <typename T, typename U>
void KyOwnedListAppend(std::unique_ptr<T> &x_first, T *&x_last, std::unique_ptr<U> p_item) {
  T *t_item = p_item.get();
  if (x_last == nullptr)
    x_first = std::move(p_item);
  else
    x_last->setnext(std::move(p_item));
  x_last = t_item;
}

#endif

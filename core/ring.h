// KyRing<T>: a list of KyListNode members that owns them. Destroying or
// clearing the ring deletes every member; a member leaves the ring only
// through take (ownership passes to the caller as a unique_ptr) or destroy
// (it is deleted). Members come in as unique_ptrs, so a node is owned by one
// ring or by one unique_ptr at any time, never by both or neither.
//
// The head and the ring order are those of KyListNode (core/list_node.h);
// the walking code that reads head()->next() keeps working unchanged.
//
// Members may delete themselves from their destructor chain only through
// the ring that holds them: a node's own destructor unlinks it from its
// neighbours but cannot move the ring's head.
#ifndef KY_CORE_RING_H
#define KY_CORE_RING_H

#include <cstdint>
#include <memory>
#include <type_traits>

#include "core/assert.h"
#include "core/list_node.h"

template <typename T>
class KyRing {
  static_assert(std::is_base_of<KyListNode, T>::value, "ring members must be list nodes");

 public:
  KyRing() = default;
  ~KyRing() { clear(); }
  KyRing(const KyRing &) = delete;
  KyRing &operator=(const KyRing &) = delete;
  KyRing(KyRing &&p_other) noexcept : m_head(p_other.m_head) { p_other.m_head = nullptr; }
  KyRing &operator=(KyRing &&p_other) noexcept {
    if (this != &p_other) {
      clear();
      m_head = p_other.m_head;
      p_other.m_head = nullptr;
    }
    return *this;
  }

  T *head() const { return m_head; }
  T *last() const { return m_head == nullptr ? nullptr : static_cast<T *>(m_head->previous()); }
  bool empty() const { return m_head == nullptr; }
  uint32_t count() const { return KyListCount(m_head); }
  // True when p_node is a member (a walk of the ring).
  bool contains(const T *p_node) const {
    if (m_head == nullptr || p_node == nullptr) return false;
    const KyListNode *t_node = m_head;
    do {
      if (t_node == p_node) return true;
      t_node = t_node->next();
    } while (t_node != m_head);
    return false;
  }

  // The node (alone in its own ring) joins at the end; answers it.
  T *append(std::unique_ptr<T> p_node) {
    KY_ASSERT(p_node != nullptr && p_node->isalone());
    T *t_node = p_node.release();
    t_node->appendto(m_head);
    return t_node;
  }
  // The node becomes the head; answers it.
  T *prepend(std::unique_ptr<T> p_node) {
    KY_ASSERT(p_node != nullptr && p_node->isalone());
    T *t_node = p_node.release();
    t_node->insertto(m_head);
    return t_node;
  }
  // The node joins directly after p_member (a member); answers it.
  T *insertafter(T *p_member, std::unique_ptr<T> p_node) {
    KY_ASSERT(p_node != nullptr && p_node->isalone() && contains(p_member));
    T *t_node = p_node.release();
    p_member->splitat(t_node);
    return t_node;
  }
  // The node joins directly before p_member (a member), becoming the head
  // when p_member was; answers it.
  T *insertbefore(T *p_member, std::unique_ptr<T> p_node) {
    KY_ASSERT(p_node != nullptr && p_node->isalone() && contains(p_member));
    T *t_node = p_node.release();
    p_member->splice(t_node);
    if (p_member == m_head) m_head = t_node;
    return t_node;
  }
  // Moves a member to the front.
  void totop(T *p_member) {
    KY_ASSERT(contains(p_member));
    p_member->totop(m_head);
  }

  // Takes a member out; the caller owns it.
  std::unique_ptr<T> take(T *p_member) {
    KY_ASSERT(contains(p_member));
    p_member->remove(m_head);
    return std::unique_ptr<T>(p_member);
  }
  // Takes a member out and deletes it.
  void destroy(T *p_member) { take(p_member).reset(); }
  // Deletes every member, from the head on.
  void clear() {
    while (m_head != nullptr) destroy(m_head);
  }

  // Moves every member of p_other to the end of this ring, in order.
  void splice(KyRing &p_other) {
    if (p_other.m_head == nullptr || &p_other == this) return;
    T *t_head = p_other.m_head;
    p_other.m_head = nullptr;
    t_head->appendto(m_head);
  }

  // Hands every member to an owner that keeps the ring by its head (a
  // record of a lower layer, or the ring of a neighbour the members join);
  // the ring is empty afterwards.
  T *release() {
    T *t_head = m_head;
    m_head = nullptr;
    return t_head;
  }
  // Owns the ring that begins at p_head (null: none), which its former
  // owner gives up.
  static KyRing adopt(T *p_head) {
    KyRing t_ring;
    t_ring.m_head = p_head;
    return t_ring;
  }

  // Moves p_member (a member) and every member after it, in order, to a
  // new ring, answered; this ring keeps the members before p_member.
  KyRing cutfrom(T *p_member) {
    KY_ASSERT(contains(p_member));
    KyRing t_tail;
    if (p_member == m_head) {
      t_tail.m_head = m_head;
      m_head = nullptr;
      return t_tail;
    }
    m_head->splice(p_member);
    t_tail.m_head = p_member;
    return t_tail;
  }

  // Walks the members from the head; the member being visited may not be
  // removed (take the next one first).
  class iterator {
   public:
    iterator(T *p_node, T *p_head) : m_node(p_node), m_head(p_head) {}
    T *operator*() const { return m_node; }
    iterator &operator++() {
      T *t_next = static_cast<T *>(m_node->next());
      m_node = t_next == m_head ? nullptr : t_next;
      return *this;
    }
    bool operator!=(const iterator &p_other) const { return m_node != p_other.m_node; }

   private:
    T *m_node;
    T *m_head;
  };
  iterator begin() const { return iterator(m_head, m_head); }
  iterator end() const { return iterator(nullptr, m_head); }

 private:
  T *m_head = nullptr;
};

#endif

// KyListNode: the base of every object and of most list records, a node of a
// circular doubly linked list (a ring).
//
// Invariants:
// - A node is always in a ring: a new node links to itself both ways, and
//   every operation leaves each node it touches in some ring.
// - A list is a pointer to its head node, null when empty; the last node is
//   the head's previous. Operations that can change which node is the head
//   take the head by reference.
// - Destroying a node unlinks it and nothing more: whoever holds a head
//   pointer to it must move the head first (remove does).
//
// The methods that take a head come in two forms: one over KyListNode *&,
// and a template over T *& for lists whose head is kept typed (stacks,
// cards, controls). The typed form assumes the node is a T, as every node of
// such a list is.
#ifndef KY_CORE_LIST_NODE_H
#define KY_CORE_LIST_NODE_H

#include <cstdint>
#include <type_traits>

class KyObject;

class KyListNode {
 public:
  KyListNode() : m_next(this), m_previous(this) {}
  // A copy starts in a ring of its own: links belong to the ring, not to the
  // value, so objects that clone themselves get a lone node.
  KyListNode(const KyListNode &) : m_next(this), m_previous(this) {}
  KyListNode &operator=(const KyListNode &) { return *this; }
  virtual ~KyListNode();

  // Called when p_object goes away; classes that keep pointers to objects
  // drop them here.
  virtual void forgetobject(KyObject *p_object);

  KyListNode *next() const { return m_next; }
  KyListNode *previous() const { return m_previous; }
  // True when the node is alone in its ring.
  bool isalone() const { return m_next == this; }

  // Puts the ring that begins at this node at the end of the list (before
  // the head); an empty list takes it as its head. Answers the head.
  KyListNode *appendto(KyListNode *&x_head);
  // As appendto, then this node becomes the head.
  void insertto(KyListNode *&x_head);
  // Inserts the ring that begins at p_other directly after this node.
  void splitat(KyListNode *p_other);
  // Exchanges the previous links of this node and p_other: joins two rings
  // into one, or, when both are in one ring, splits it into two (one that
  // begins at this node and ends before p_other, and the rest).
  void splice(KyListNode *p_other);
  // Takes this node out of its ring, leaving it a ring of one. When it was
  // the head, the head moves to its next (null when it was alone). Answers
  // this node.
  KyListNode *remove(KyListNode *&x_head);
  // Makes this node the head, moving it to the front; nothing changes when
  // it is the head already.
  void totop(KyListNode *&x_head);

  template <typename T>
  T *appendto(T *&x_head) {
    KyListNode *t_head = x_head;
    appendto(t_head);
    x_head = Downcast<T>(t_head);
    return x_head;
  }
  template <typename T>
  void insertto(T *&x_head) {
    KyListNode *t_head = x_head;
    insertto(t_head);
    x_head = Downcast<T>(t_head);
  }
  template <typename T>
  T *remove(T *&x_head) {
    KyListNode *t_head = x_head;
    remove(t_head);
    x_head = Downcast<T>(t_head);
    return Downcast<T>(this);
  }
  template <typename T>
  void totop(T *&x_head) {
    KyListNode *t_head = x_head;
    totop(t_head);
    x_head = Downcast<T>(t_head);
  }

 protected:
  KyListNode *m_next;
  KyListNode *m_previous;

 private:
  // True when both neighbours link back to this node, as in any ring.
  bool linksagree() const { return m_next->m_previous == this && m_previous->m_next == this; }

  template <typename T>
  static T *Downcast(KyListNode *p_node) {
    static_assert(std::is_base_of<KyListNode, T>::value, "list heads must be list nodes");
    return static_cast<T *>(p_node);
  }
};

// The number of nodes in the list that begins at p_head (0 for null).
uint32_t KyListCount(const KyListNode *p_head);

#endif

// Ring operations of KyListNode. Every operation is a handful of pointer
// swaps; splice is the primitive the others build on.
#include "core/list_node.h"

#include "core/assert.h"

KyListNode::~KyListNode() {
  KY_ASSERT(linksagree());
  m_previous->m_next = m_next;
  m_next->m_previous = m_previous;
}

void KyListNode::forgetobject(KyObject *) {}

void KyListNode::splice(KyListNode *p_other) {
  KY_ASSERT(linksagree() && p_other->linksagree());
  KyListNode *t_previous = m_previous;
  KyListNode *t_other_previous = p_other->m_previous;
  t_previous->m_next = p_other;
  t_other_previous->m_next = this;
  m_previous = t_other_previous;
  p_other->m_previous = t_previous;
  KY_ASSERT(linksagree() && p_other->linksagree());
}

KyListNode *KyListNode::appendto(KyListNode *&x_head) {
  // Appending the head to its own list would be a splice with itself.
  KY_ASSERT(x_head != this);
  if (x_head == nullptr)
    x_head = this;
  else
    // Before the head of a ring is after its last node.
    x_head->splice(this);
  return x_head;
}

void KyListNode::insertto(KyListNode *&x_head) {
  appendto(x_head);
  x_head = this;
}

void KyListNode::splitat(KyListNode *p_other) { m_next->splice(p_other); }

KyListNode *KyListNode::remove(KyListNode *&x_head) {
  KY_ASSERT(linksagree());
  if (x_head == this) x_head = m_next == this ? nullptr : m_next;
  m_previous->m_next = m_next;
  m_next->m_previous = m_previous;
  m_next = this;
  m_previous = this;
  KY_ASSERT(x_head != this && (x_head == nullptr || x_head->linksagree()));
  return this;
}

void KyListNode::totop(KyListNode *&x_head) {
  if (x_head == this) return;
  remove(x_head);
  insertto(x_head);
}

uint32_t KyListCount(const KyListNode *p_head) {
  if (p_head == nullptr) return 0;
  uint32_t t_count = 0;
  const KyListNode *t_node = p_head;
  do {
    t_count++;
    t_node = t_node->next();
  } while (t_node != p_head);
  return t_count;
}

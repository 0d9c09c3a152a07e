// Ring operations of KyListNode. Every operation is a handful of pointer
// swaps; splice is the primitive the others build on.
#include "core/list_node.h"

KyListNode::~KyListNode() {
  m_previous->m_next = m_next;
  m_next->m_previous = m_previous;
}

void KyListNode::forgetobject(KyObject *) {}

void KyListNode::splice(KyListNode *p_other) {
  KyListNode *t_previous = m_previous;
  KyListNode *t_other_previous = p_other->m_previous;
  t_previous->m_next = p_other;
  t_other_previous->m_next = this;
  m_previous = t_other_previous;
  p_other->m_previous = t_previous;
}

KyListNode *KyListNode::appendto(KyListNode *&x_head) {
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
  if (x_head == this) x_head = m_next == this ? nullptr : m_next;
  m_previous->m_next = m_next;
  m_next->m_previous = m_previous;
  m_next = this;
  m_previous = this;
  return this;
}

void KyListNode::totop(KyListNode *&x_head) {
  if (x_head == this) return;
  remove(x_head);
  insertto(x_head);
}

#include "objects/undo_list.h"

#include "core/memory.h"
#include "core/names.h"
#include "objects/object.h"

namespace {

KyUndoNode *NextNode(KyUndoNode *p_node) { return static_cast<KyUndoNode *>(p_node->next()); }

}  // namespace

KyUndoNode::~KyUndoNode() {
  if (m_object == nullptr) return;
  m_object->freeundo(&m_record);
  // A deleted control was kept only so that undo could bring it back.
  if (m_record.kind == kKyUndoDelete) delete m_object;
}

void KyUndoList::add(KyObject *p_object, const KyUndoRecord &p_record) {
  if (p_object == nullptr) return;
  KyUndoNode *t_node = KyNew<KyUndoNode>(p_object, p_record);
  if (t_node == nullptr) return;
  t_node->appendto(m_nodes);
  if (Kyname_undoChanged != nullptr) p_object->message(Kyname_undoChanged, nullptr, true, false, false);
}

void KyUndoList::clear() {
  while (m_nodes != nullptr) {
    KyUndoNode *t_node = m_nodes->remove(m_nodes);
    delete t_node;
  }
}

void KyUndoList::removeobject(KyObject *p_object) {
  if (m_nodes == nullptr) return;
  KyUndoNode *t_node = m_nodes;
  do {
    if (t_node->getobject() == p_object) {
      t_node->remove(m_nodes);
      delete t_node;
      return;
    }
    t_node = NextNode(t_node);
  } while (t_node != m_nodes);
}

void KyUndoList::forgetobject(KyObject *p_object) {
  bool t_found = true;
  while (t_found && m_nodes != nullptr) {
    t_found = false;
    KyUndoNode *t_node = m_nodes;
    do {
      if (t_node->getobject() == p_object) {
        t_node->remove(m_nodes);
        t_node->forget();
        delete t_node;
        t_found = true;
        break;
      }
      t_node = NextNode(t_node);
    } while (t_node != m_nodes);
  }
}

void KyUndoList::removestack(KyStack *p_stack) {
  KyUndoNode *t_kept = nullptr;
  while (m_nodes != nullptr) {
    KyUndoNode *t_node = m_nodes->remove(m_nodes);
    if (t_node->getobject() != nullptr && t_node->getobject()->getstack() == p_stack)
      delete t_node;
    else
      t_node->appendto(t_kept);
  }
  m_nodes = t_kept;
}

KyObject *KyUndoList::getobject() const { return m_nodes != nullptr ? m_nodes->getobject() : nullptr; }

KyUndoRecord *KyUndoList::getrecord() const { return m_nodes != nullptr ? m_nodes->getrecord() : nullptr; }



bool KyUndoList::undo() {
  if (m_nodes == nullptr) return false;
  KyUndoNode *t_reversed = nullptr;
  while (m_nodes != nullptr) {
    KyUndoNode *t_node = m_nodes->remove(m_nodes);
    // The list is detached meanwhile: an undo that clears the undo list
    // (a restored control is selected) must not free the records in hand.
    KyUndoNode *t_rest = m_nodes;
    m_nodes = nullptr;
    if (t_node->getobject() != nullptr) t_node->getobject()->undo(t_node->getrecord());
    clear();
    m_nodes = t_rest;
    t_node->insertto(t_reversed);
  }
  m_nodes = t_reversed;
  return true;
}

/*
 * Keeps undoable changes as a ring of nodes and plays their records back through each object's
 * undo. The ring owns the nodes, so taking one out and letting it drop runs the node destructor,
 * which frees the record and may delete the object. Nodes marked by forget skip that work.
 */
#include "objects/undo_list.h"

#include "core/memory.h"
#include "core/names.h"
#include "objects/object.h"

KyUndoNode::~KyUndoNode() {
  if (m_object == nullptr) return;
  // The record is freed through the object, so this has to come before the delete below.
  m_object->freeundo(&m_record);
  // A deleted control was kept only so that undo could bring it back.
  if (m_record.kind == kKyUndoDelete) delete m_object;
}

void KyUndoList::add(KyObject *p_object, const KyUndoRecord &p_record) {
  if (p_object == nullptr) return;
  std::unique_ptr<KyUndoNode> t_node = KyMakeOwned<KyUndoNode>(p_object, p_record);
  if (t_node == nullptr) return;
  m_nodes.append(std::move(t_node));
  if (Kyname_undoChanged != nullptr) p_object->message(Kyname_undoChanged, nullptr, true, false, false);
}

void KyUndoList::clear() { m_nodes.clear(); }

KyUndoNode *KyUndoList::findobject(KyObject *p_object) const {
  for (KyUndoNode *t_node : m_nodes)
    if (t_node->getobject() == p_object) return t_node;
  return nullptr;
}

void KyUndoList::removeobject(KyObject *p_object) {
  KyUndoNode *t_node = findobject(p_object);
  if (t_node != nullptr) m_nodes.destroy(t_node);
}

void KyUndoList::forgetobject(KyObject *p_object) {
  // Each pass searches again from the head because the taken node dies at the end of the
  // statement. forget makes its destructor return early, so a deletion record does not delete the
  // object a second time.
  for (KyUndoNode *t_node = findobject(p_object); t_node != nullptr; t_node = findobject(p_object))
    m_nodes.take(t_node)->forget();
}

void KyUndoList::removestack(KyStack *p_stack) {
  KyRing<KyUndoNode> t_kept;
  while (!m_nodes.empty()) {
    std::unique_ptr<KyUndoNode> t_node = m_nodes.take(m_nodes.head());
    if (t_node->getobject() != nullptr && t_node->getobject()->getstack() == p_stack)
      t_node.reset();
    else
      t_kept.append(std::move(t_node));
  }
  m_nodes = std::move(t_kept);
}

KyObject *KyUndoList::getobject() const { return !m_nodes.empty() ? m_nodes.head()->getobject() : nullptr; }

KyUndoRecord *KyUndoList::getrecord() const { return !m_nodes.empty() ? m_nodes.head()->getrecord() : nullptr; }

bool KyUndoList::undo() {
  if (m_nodes.empty()) return false;
  KyRing<KyUndoNode> t_reversed;
  while (!m_nodes.empty()) {
    std::unique_ptr<KyUndoNode> t_node = m_nodes.take(m_nodes.head());
    // The list is detached meanwhile: an undo that clears the undo list
    // (a restored control is selected) must not free the records in hand.
    KyRing<KyUndoNode> t_rest = std::move(m_nodes);
    if (t_node->getobject() != nullptr) t_node->getobject()->undo(t_node->getrecord());
    // Drops nodes that the undo call itself added, before the detached rest is put back.
    clear();
    m_nodes = std::move(t_rest);
    // Prepending turns A, B, C into C, B, A.
    t_reversed.prepend(std::move(t_node));
  }
  m_nodes = std::move(t_reversed);
  return true;
}

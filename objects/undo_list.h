// KyUndoList: the engine's one list of undoable changes (Kyundos). Each
// node pairs an object with the record its change left; the undo command
// hands the records back to their objects' undo operations.
//
// Rules kept here:
// - the list owns every record; destroying a node gives the record to its
//   object's freeundo first, and a deletion record (kind 2) also destroys
//   its object, which the list alone kept alive for the undo;
// - undo hands every record back, first to last, and reverses the list, so
//   undoing again hands them back last first (the redo);
// - an object that goes away takes its nodes with it (removeobject), so no
//   node outlives its object.
//
// Main thread only.
#ifndef KY_OBJECTS_UNDO_LIST_H
#define KY_OBJECTS_UNDO_LIST_H

#include "core/ring.h"
#include "objects/undo_record.h"

class KyObject;
class KyStack;

class KyUndoNode : public KyListNode {
 public:
  KyUndoNode(KyObject *p_object, const KyUndoRecord &p_record) : m_object(p_object), m_record(p_record) {}
  ~KyUndoNode() override;
  KyUndoNode(const KyUndoNode &) = delete;
  KyUndoNode &operator=(const KyUndoNode &) = delete;

  KyObject *getobject() const { return m_object; }
  KyUndoRecord *getrecord() { return &m_record; }
  // The object goes without its freeundo (it is being destroyed).
  void forget() { m_object = nullptr; }

 private:
  KyObject *m_object;
  KyUndoRecord m_record;
};

class KyUndoList {
 public:
  KyUndoList() = default;
  ~KyUndoList() { clear(); }
  KyUndoList(const KyUndoList &) = delete;
  KyUndoList &operator=(const KyUndoList &) = delete;

  // Appends {object, record} and sends "undoChanged" to the object. Out of
  // memory the change simply cannot be undone.
  void add(KyObject *p_object, const KyUndoRecord &p_record);
  void clear();
  // Destroys the first node of the object (its record freed).
  void removeobject(KyObject *p_object);
  // Every node of the object, without freeundo: the object is going.
  void forgetobject(KyObject *p_object);
  // Every node of an object of the stack, records freed: the stack is
  // going, and the controls kept for undo must go while it is there.
  void removestack(KyStack *p_stack);
  // The first node's object and record; null when empty.
  KyObject *getobject() const;
  KyUndoRecord *getrecord() const;
  bool isempty() const { return m_nodes.empty(); }
  uint32_t count() const { return m_nodes.count(); }
  // False when there is nothing to undo.
  bool undo();

 private:
  // The first node of the object, or null.
  KyUndoNode *findobject(KyObject *p_object) const;

  KyRing<KyUndoNode> m_nodes;
};

// The engine's list (objects/selection.cpp keeps it with the selection).
extern KyUndoList *Kyundos;

#endif

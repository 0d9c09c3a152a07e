// KySelectionList: the engine's one list of objects selected with the
// pointer tool or by script (Kyselected). It moves, duplicates, deletes,
// groups, cuts and copies the selected objects, and leaves their undo
// records in the undo list (objects/undo_list.h).
//
// Rules kept here:
// - a node selects its object when made and deselects it when destroyed,
//   unless the object was forgotten first (it is going, or it lives on
//   only in the undo list);
// - the selection holds objects of one stack; a stack or a card is only
//   ever selected alone;
// - while frozen (a paste in progress) nothing empties the selection;
// - emptying or replacing the selection clears the undo list.
//
// Main thread only.
#ifndef KY_OBJECTS_SELECTION_H
#define KY_OBJECTS_SELECTION_H

#include <cstdint>

#include "core/ring.h"
#include "script/exec_status.h"

class KyObject;
class KyControl;
class KyEvalContext;

// Execution errors of grouping the selection.
enum : uint16_t {
  kKyErrorSelectionSharedGroup = 723,
  kKyErrorSelectionParents = 782,
};

class KySelectionNode : public KyListNode {
 public:
  explicit KySelectionNode(KyObject *p_object);
  ~KySelectionNode() override;
  KySelectionNode(const KySelectionNode &) = delete;
  KySelectionNode &operator=(const KySelectionNode &) = delete;

  KyObject *getobject() const { return m_object; }
  // Destroying the node then leaves the object as it is.
  void forget() { m_object = nullptr; }

 private:
  KyObject *m_object;
};

class KySelectionList {
 public:
  KySelectionList() = default;
  ~KySelectionList() { clearall(); }
  KySelectionList(const KySelectionList &) = delete;
  KySelectionList &operator=(const KySelectionList &) = delete;

  KyObject *getfirst();
  uint32_t count() const { return m_nodes.count(); }
  bool isselected(KyObject *p_object) const;
  void add(KyObject *p_object, bool p_send);
  void remove(KyObject *p_object, bool p_send);
  void clear(bool p_send);
  void clearall();
  void selectonly(KyObject *p_object);
  void makefirst(KyObject *p_object);
  // By layer on the first object's card, lowest first.
  void sort();
  void freeze(bool p_frozen) { m_frozen = p_frozen; }
  bool isfrozen() const { return m_frozen; }

  // Moving with the pointer.
  void startmove(int16_t p_x, int16_t p_y, bool p_duplicate);
  void moveto(int16_t p_x, int16_t p_y);
  // False when the selection ended where it began.
  bool endmove();

  // Copies of the selected objects replace them in the selection; answers
  // the copy of p_object (null when it had none).
  KyObject *duplicate(KyObject *p_object);
  bool deleteobjects();
  KyExecStatus group(uint16_t p_line, uint16_t p_column);
  bool cut() { return cutorcopy(true); }
  bool copy() { return cutorcopy(false); }
  void redraw();
  // The long ids of the selected objects, one a line, in selection order.
  bool getnames(KyEvalContext &r_value);

 private:
  KySelectionNode *find(KyObject *p_object) const;
  void destroynodes();
  void moveby(int32_t p_dx, int32_t p_dy);
  bool cutorcopy(bool p_delete);

  KyRing<KySelectionNode> m_nodes;
  KySelectionNode *m_last_asked = nullptr;
  int16_t m_start_x = 0;
  int16_t m_start_y = 0;
  int16_t m_current_x = 0;
  int16_t m_current_y = 0;
  bool m_frozen = false;
  bool m_duplicate = false;
};

extern KySelectionList *Kyselected;

// The card or group that holds a control. A control on a card that is not
// open has its stack as parent; the stack's current card shows it. Null
// when nothing does.
KyObject *KyControlHolder(KyObject *p_object);

// Empties the selection and undo lists, unfrozen (engine start-up and
// shutdown).
void KySelectionListsReset();

#endif

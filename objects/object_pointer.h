// KyObjectPointer: one of a card's references to the controls it shows, a
// node of the card's ring in layer order. It stores the control's id and
// resolves it to the control on first use; the answer, even none, is kept
// until the id changes or the card says its cached controls may be stale
// (clearref).
//
// The card and the control are held as objects; getref narrows to the
// control class where that class is known.
//
// Main thread only.
#ifndef KY_OBJECTS_OBJECT_POINTER_H
#define KY_OBJECTS_OBJECT_POINTER_H

#include <cstdint>

#include "core/list_node.h"

struct KyStream;
class KyObject;
class KyObjectVisitor;
class KyControl;

// The tag byte of an object reference in a card record.
enum : uint8_t { kKyObjectPointerTag = 7 };

class KyObjectPointer : public KyListNode {
 public:
  KyObjectPointer();

  void setparent(KyObject *p_card) { m_card = p_card; }
  KyObject *getparent() const { return m_card; }
  uint32_t getid() const { return m_id; }
  // Sets the id and forgets the resolved control.
  void setid(uint32_t p_id);
  // Sets the control and takes its id.
  void setref(KyObject *p_control);
  // The resolved control; when none is resolved yet, the card's stack is
  // asked for the control with the id (any type, no alt ids) and the
  // answer, even null, is remembered.
  KyObject *getobjectref();
  template <typename T = KyControl>
  T *getref() {
    return static_cast<T *>(getobjectref());
  }
  // Forgets the control; the id stays.
  void clearref() { m_control = nullptr; m_resolved = false; }
  // The resolved control's visit; true (go on) when there is none.
  bool visit(uint32_t p_style, uint32_t p_part, KyObjectVisitor *p_visitor);

  // The card record's object reference: the tag byte 7 and the id. Load
  // reads the id only (the card has read the tag). Stream statuses.
  int save(KyStream *p_stream);
  int load(KyStream *p_stream);

 private:
  uint32_t m_id;
  KyObject *m_control;
  KyObject *m_card;
  // A lookup ran since the id was last set (so a null control is an answer).
  bool m_resolved;
};

#endif

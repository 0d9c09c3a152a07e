// KyUndoRecord: what one undoable change leaves for its object's undo
// operation. The first u32 is the kind; kinds 0 to 3 belong to the control
// base (a move, a resize, a deletion and a deletion undone again). Other
// classes add their own kinds when they come; the record is a small value
// that the undo list owns.
#ifndef KY_OBJECTS_UNDO_RECORD_H
#define KY_OBJECTS_UNDO_RECORD_H

#include <cstdint>

#include "core/screen_types.h"

enum KyUndoKind : uint32_t {
  kKyUndoMove = 0,
  kKyUndoResize = 1,
  kKyUndoDelete = 2,
  kKyUndoDeleteRestored = 3,
  // Field text edits: a deletion, a deletion undone, typed text.
  kKyUndoFieldDelete = 4,
  kKyUndoFieldRestored = 5,
  kKyUndoFieldTyping = 6,
  // Field text moved by a drag inside the field.
  kKyUndoFieldMove = 7,
};

struct KyUndoRecord {
  uint32_t kind;
  union {
    // Kind 0: how far the object moved; undoing negates it so that undoing
    // again redoes the move.
    struct {
      int16_t dx;
      int16_t dy;
    } move;
    // Kind 1: the rectangle before the resize; undoing exchanges it with
    // the object's.
    KyRectangle rect;
    // Kinds 2 and 3: the object's layer among its card's controls before it
    // was deleted.
    uint16_t layer;
    // Kinds 4 to 6: the byte range of the field's text and the text the
    // edit removed (UTF-16, owned: the field's freeundo frees it).
    struct {
      uint32_t index;
      uint32_t length;
      char *saved;
      uint32_t saved_length;
      // Kind 7: where the text came from (index is where it went).
      uint32_t old_index;
    } field;
  } data;
};

inline KyUndoRecord KyUndoRecordMove(int16_t p_dx, int16_t p_dy) {
  KyUndoRecord t_record{};
  t_record.kind = kKyUndoMove;
  t_record.data.move.dx = p_dx;
  t_record.data.move.dy = p_dy;
  return t_record;
}

inline KyUndoRecord KyUndoRecordResize(const KyRectangle &p_rect) {
  KyUndoRecord t_record{};
  t_record.kind = kKyUndoResize;
  t_record.data.rect = p_rect;
  return t_record;
}

inline KyUndoRecord KyUndoRecordDelete(uint16_t p_layer) {
  KyUndoRecord t_record{};
  t_record.kind = kKyUndoDelete;
  t_record.data.layer = p_layer;
  return t_record;
}

#endif

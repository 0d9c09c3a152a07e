/*
 * Turns a stack's cursor kind into an index in the screen's cursor table, then that index into a
 * cursor record the caller can show, and can make the current stack set its cursor again.
 */
#include "objects/stack_cursor.h"

#include "core/cursors.h"
#include "core/event_loop.h"
#include "core/screen.h"
#include "objects/stack.h"
#include "script/global_properties.h"

namespace {

struct KindRow {
  uint32_t kind;
  uint32_t index;
};

// A kind without a row ends up as the arrow. The default kind needs no row, since it is answered
// before this table is searched.
const KindRow kKindIndexes[] = {
    {kKyStackCursorNone, kKyEngineCursorNone}, {kKyStackCursorArrow, kKyEngineCursorArrow},
    {kKyStackCursorBrush, 2},                  {kKyStackCursorBucket, 3},
    {kKyStackCursorDropper, 4},                {kKyStackCursorEraser, 5},
    {kKyStackCursorBusy, kKyEngineCursorBusy}, {kKyStackCursorCross, 7},
    {kKyStackCursorHand, kKyEngineCursorHand}, {kKyStackCursorText, kKyEngineCursorIBeam},
    {kKyStackCursorHelp, 10},                  {kKyStackCursorPencil, 11},
    {kKyStackCursorSpray, 12},
};

}  // namespace

uint32_t KyStackCursorIndex(uint32_t p_kind) {
  // The default cursor is a script's id; one of an image (29 and above)
  // has no cursor of its own until images can make them.
  if (p_kind == kKyStackCursorDefault) return Kydefaultcursor < kKyCursorCount ? Kydefaultcursor : kKyEngineCursorArrow;
  for (const KindRow &t_row : kKindIndexes)
    if (t_row.kind == p_kind) return t_row.index;
  return kKyEngineCursorArrow;
}

KyCursor *KyStackCursorRecord(uint32_t p_index, KyCursor &r_fallback) {
  if (p_index >= kKyCursorCount) return nullptr;
  if (Kycursors[p_index] != nullptr) return Kycursors[p_index];
  const int32_t t_id = KyCursorDefaultSystemId(p_index);
  // An id of 0 means no system cursor stands behind the index, so the record is of kind none. The
  // result points into the caller's r_fallback and lasts only as long as that does.
  r_fallback.kind = t_id != 0 ? kKyCursorKindSystem : kKyCursorKindNone;
  r_fallback.handle = static_cast<uintptr_t>(static_cast<intptr_t>(t_id));
  return &r_fallback;
}

void KyStackCursorsReset() {
  KyStack *t_stack = Kymousestack != nullptr ? Kymousestack : Kydefaultstack;
  if (t_stack != nullptr) t_stack->resetcursor(true);
}

// Which of the screen's engine cursors (Kycursors) a stack's window shows
// for each cursor kind it asks for (KyStackCursor), and for the cursor ids
// scripts set (the cursor and defaultCursor properties: ids below 29 are
// the engine cursors).
//
// The engine cursor indexes: 0 none, 1 arrow, 2 brush, 3 bucket, 4
// dropper, 5 eraser, 6 busy, 7 cross, 8 hand, 9 I-beam, 10 help, 11
// pencil, 12 spray, 13 plus, 14-21 the busy steps, 22 watch, 23-25 more
// arrows, 26-27 sizing, 28 hidden. The screen gives each its cursor
// (core/cursors.h has the system cursor behind each index).
#ifndef KY_OBJECTS_STACK_CURSOR_H
#define KY_OBJECTS_STACK_CURSOR_H

#include <cstdint>

#include "core/screen_types.h"

enum : uint32_t {
  kKyEngineCursorNone = 0,
  kKyEngineCursorArrow = 1,
  kKyEngineCursorBusy = 6,
  kKyEngineCursorIBeam = 9,
  kKyEngineCursorHand = 8,
};

// The engine cursor index of a KyStackCursor kind.
uint32_t KyStackCursorIndex(uint32_t p_kind);
// The screen's record of an engine cursor; before the screen has made its
// table, a system-cursor record in r_fallback stands for it. Null for an
// index out of range.
KyCursor *KyStackCursorRecord(uint32_t p_index, KyCursor &r_fallback);
// The event loop's and the cursor properties' reset: the mouse stack's
// cursor, else the default stack's, is set again.
void KyStackCursorsReset();

#endif

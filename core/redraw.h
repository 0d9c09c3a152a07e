// Screen locking and the pending redraw. lockScreen counts nested locks; a
// redraw is pending exactly when nothing holds the screen locked, something
// is dirty and updates are enabled. The event loop and the handler runner
// carry out a pending redraw after each event and each statement.
//
// Main thread only.
#ifndef KY_CORE_REDRAW_H
#define KY_CORE_REDRAW_H

#include <cstdint>

struct KyLockState;

extern bool Kyredrawpending;

void KyRedrawLockScreen();
// Never below zero.
void KyRedrawUnlockScreen();
bool KyRedrawIsScreenLocked();
uint16_t KyRedrawGetLockCount();
// The count goes to 0 whatever held it.
void KyRedrawForceUnlockScreen();
// Copies the lock count into the record's first field.
void KyRedrawSaveLockScreen(KyLockState &r_state);
void KyRedrawRestoreLockScreen(uint16_t p_count);
// Something needs drawing.
void KyRedrawScheduleUpdate();
void KyRedrawDirtyAllStacks();
// When a redraw is pending, redraws what is dirty. No stack draws yet, so
// this only settles the pending state.
void KyRedrawUpdateScreen();

#endif

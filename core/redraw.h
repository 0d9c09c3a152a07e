// Screen locking and the update pass. A change never draws: it adds an area
// to a stack's dirty region and marks the screen dirty; one update pass over
// all open stacks redraws what is dirty, after each statement and each
// event-loop iteration. lockScreen counts nested locks that hold the pass
// back.
//
// Invariant: after every operation here Kyredrawpending is true exactly when
// Kylockscreen is 0 and Kyscreendirty is set; whatever changes the counter
// or the dirty flag recomputes it at once.
//
// The stacks live in a higher layer: the pass reaches them through
// KyRedrawServices, which the program registers.
//
// Main thread only.
#ifndef KY_CORE_REDRAW_H
#define KY_CORE_REDRAW_H

#include <cstdint>

struct KyLockState;

// Screen locks held; the screen is redrawn only at 0.
extern uint16_t Kylockscreen;
// Something needs redrawing.
extern bool Kyscreendirty;
// A redraw is wanted now.
extern bool Kyredrawpending;

// KyRedrawServices: the open stacks' part in the pass, and the visual
// effects queued while the screen was locked. Main thread only.
// - haseffects: effects are queued; runeffects plays them on the default
//   stack (and may lock the screen again).
// - dirtyallstacks: makes the whole view of every open stack dirty.
// - updatestacks: each open stack's share of the pass, last listed first;
//   false when a stack's window had to be opened again, so the pass must
//   start over.
class KyRedrawServices {
 public:
  virtual ~KyRedrawServices() = default;
  virtual bool haseffects() = 0;
  virtual void runeffects() = 0;
  virtual void dirtyallstacks() = 0;
  virtual bool updatestacks() = 0;
};

bool KyRedrawIsScreenLocked();
uint16_t KyRedrawGetLockCount();
// Copies the counter into the record's first field.
void KyRedrawSaveLockScreen(KyLockState &r_state);
void KyRedrawRestoreLockScreen(uint16_t p_count);
// 65535 wraps to 0.
void KyRedrawLockScreen();
// Never below 0; queued effects stay queued.
void KyRedrawUnlockScreen();
// The last unlock plays the queued effects first (setting lockScreen to
// false, the unlock screen command).
void KyRedrawUnlockScreenWithEffects();
// The count goes to 0 whatever held it (the event loop's per-event reset).
void KyRedrawForceUnlockScreen();
// Something needs drawing: a stack gained a dirty area or a deferred window
// change.
void KyRedrawScheduleUpdate();
// A global appearance setting changed: every open stack redraws wholly.
void KyRedrawDirtyAllStacks();
// The update pass; does nothing while locked or clean.
void KyRedrawUpdateScreen();

#endif

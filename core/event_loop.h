// One turn of the event loop, and the per-event settings.
//
// An iteration ends the program when nothing is left that could produce an
// event (no stack open or iconified, no pending message, no open socket);
// otherwise it waits for one batch of events through the screen and cleans up
// after it. The per-event settings are global properties a script may set
// during one event and that must not leak into the next: every iteration
// resets them, and messages the engine sends from outside the loop (timers,
// a modal stack's nested loop, the debugger) save and restore them around
// the send.
//
// Main thread, script fiber only.
#ifndef KY_CORE_EVENT_LOOP_H
#define KY_CORE_EVENT_LOOP_H

#include <cstdint>

class KyObject;

// The per-event settings (KyResetLocks resets them all; the busy cursor,
// the script cursor, the lock-screen count, the menu-bar and selection
// updates only with a full reset).
extern bool Kybusycursor;
extern uint32_t Kyscriptcursor;
extern bool Kylockcursor;
extern bool Kylockmenus;
extern bool Kyselectionredrawpending;
extern bool Kylockrecent;
extern bool Kylockmessages;
extern bool Kylockerrordialogs;
// An execution error reached the top without a user interface to show it
// (it went to standard error): a program that then ends without quit
// exits with status 1, not 0.
extern bool Kyuncaughterror;
extern KyObject *Kyerrorreportobject;
extern bool Kyinterrupted;
extern uint16_t Kydragspeed;
extern KyObject *Kydynamicpathcard;
extern bool Kydynamicpathpending;
extern bool Kyexittop;

// Seconds one wait of the loop lasts at most.
extern double Kywaitinterval;

// The settings saved around a message sent from outside the loop, in this
// order. Lives on the caller's stack.
struct KyLockState {
  uint16_t lockscreencount;
  uint16_t errorsignored;
  uint8_t busycursor;
  uint8_t lockerrordialogs;
  uint8_t lockmessages;
  uint8_t lockmoves;
  uint8_t lockrecent;
  uint8_t interrupted;
  uint16_t dragspeed;
  KyObject *dynamicpathcard;
  KyObject *errorobject;
  KyObject *errorreportobject;
  uint8_t exittop;
};

void KyEventLoopIteration();
void KyResetLocks(bool p_full);
void KySaveLocks(KyLockState &r_state);
void KyRestoreLocks(const KyLockState &p_state);

// KyEventLoopServices: what an iteration needs from the object model, the
// debugger, the script lists and the system services. The program registers
// the one implementation at start-up (core/seam.h).
//
// Contract (main thread only; each may run script handlers):
// - hasopenstacks: a stack is open (Kystacks is not empty) or iconified.
// - resetcursor: recomputes the cursor of the stack under the mouse, else
//   of the default stack (a forced reset).
// - redrawselection: redraws the selection handles.
// - endtrace: sends "traceDone" to the traced object and forgets it, when
//   one is set.
// - destroydeleted: when objects or stacks were deleted by scripts, closes
//   the tooltip, then destroys them.
// - purgescriptlists: purges the disabled front- and back-script entries.
// - restoredefaultstack: the default stack becomes the home stack again.
// - opensocketcount: sockets open (or lookups pending) right now; the loop
//   keeps running while any is.
// - stoppolltimer: stops the poll timer of message sending after each
//   event.
class KyEventLoopServices {
 public:
  virtual ~KyEventLoopServices() = default;
  virtual bool hasopenstacks() = 0;
  virtual void resetcursor() = 0;
  virtual void redrawselection() = 0;
  virtual void endtrace() = 0;
  virtual void destroydeleted() = 0;
  virtual void purgescriptlists() = 0;
  virtual void restoredefaultstack() = 0;
  virtual uint16_t opensocketcount() = 0;
  virtual void stoppolltimer() = 0;
};

#endif

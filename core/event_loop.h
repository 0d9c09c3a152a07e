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

// What an iteration needs from the object model, the debugger, the script
// lists and the system services, which fill their members in when they start. While a member is
// null there is nothing of its kind: no stack is open, no object awaits
// deletion, nothing is traced.
struct KyEventLoopHooks {
  // A stack is open (Kystacks is not empty) or iconified.
  bool (*hasopenstacks)();
  // Recomputes the cursor of the stack under the mouse, else of the default
  // stack (a forced reset).
  void (*resetcursor)();
  // Redraws the selection handles.
  void (*redrawselection)();
  // Sends "traceDone" to the traced object and forgets it, when one is set.
  void (*endtrace)();
  // When objects or stacks were deleted by scripts: closes the tooltip,
  // then destroys them.
  void (*destroydeleted)();
  // Purges the disabled front- and back-script entries.
  void (*purgescriptlists)();
  // The default stack becomes the home stack again.
  void (*restoredefaultstack)();
  // Sockets open right now; the loop keeps running while any is. Null: none.
  uint16_t (*opensocketcount)();
  // Stops the poll timer of message sending after each event. Null: there
  // is no timer.
  void (*stoppolltimer)();
};
extern KyEventLoopHooks Kyeventloophooks;

// Fills the screen hooks that the core itself answers (the quit flag,
// lockMessages, the result, msg and the redraw), once.
void KyEventLoopInstallScreenHooks();

#endif

/*
 * Drives the program one turn at a time: it checks whether anything is left to wait for, waits,
 * then clears the global settings that handlers left behind. KyEventLoopIteration makes a full
 * KyResetLocks after its wait, while KySaveLocks and KyRestoreLocks carry such settings through a
 * KyLockState on the caller's stack, so that changes made during a nested send do not outlast it.
 * Kyscreen may be null, and each use here checks for that.
 */
#include "core/event_loop.h"

#include "core/engine_init.h"
#include "core/entry.h"
#include "core/error_list.h"
#include "core/eval_context.h"
#include "core/globals.h"
#include "core/names.h"
#include "core/redraw.h"
#include "core/screen.h"
#include "core/screen_services.h"
#include "core/seam.h"
#include "core/variable.h"

bool Kybusycursor;
uint32_t Kyscriptcursor;
bool Kylockcursor;
bool Kylockmenus;
bool Kyselectionredrawpending;
bool Kylockrecent;
bool Kylockmessages;
bool Kylockerrordialogs;
bool Kyuncaughterror;
KyObject *Kyerrorreportobject;
bool Kyinterrupted;
uint16_t Kydragspeed;
KyObject *Kydynamicpathcard;
bool Kydynamicpathpending;
bool Kyexittop;
double Kywaitinterval = 60.0;

// Any one of these keeps the program alive: a program with a pending timer or
// an open socket but no window goes on running.
static bool HasNothingLeft() {
  if (KySeam<KyEventLoopServices>().hasopenstacks()) return false;
  if (Kyscreen != nullptr && Kyscreen->getmessagecount() != 0) return false;
  return KySeam<KyEventLoopServices>().opensocketcount() == 0;
}

static void SendShutDown() {
  KyObject *t_card = KySeam<KyScreenServices>().getdefaultcard();
  if (t_card != nullptr) KySeam<KyScreenServices>().send(t_card, Kyname_shutDown, nullptr);
}

void KyEventLoopIteration() {
  // The frame of this routine marks the top of the stack recursion is measured from.
  Kystackbase = __builtin_frame_address(0);

  if (HasNothingLeft()) {
    SendShutDown();
    Kyquit = 1;
    // An exit code that is already set wins: 3 stays 3, and only 0 becomes 1 after an uncaught
    // error. The return then skips the wait and the cleanup below.
    if (Kyuncaughterror && Kyexitcode == 0) Kyexitcode = 1;
    return;
  }

  if (Kyscreen != nullptr) Kyscreen->wait(Kywaitinterval, true, true);

  // The reset comes before the redraw, so that a screen lock left by a handler does not hold back
  // the pending update.
  KyResetLocks(true);
  if (Kyredrawpending) KyRedrawUpdateScreen();
  // An out-of-memory stop ends with the event that ran out.
  Kyabortrequested = false;
  Kynomemory = false;
  KySeam<KyEventLoopServices>().endtrace();
  KySeam<KyEventLoopServices>().destroydeleted();
  // Disabled script-list entries are kept until here, so that a running
  // script is never freed under itself.
  KySeam<KyEventLoopServices>().purgescriptlists();
  if (Kyscreen != nullptr) Kyscreen->handlesignals();
  KySeam<KyEventLoopServices>().restoredefaultstack();
  KySeam<KyEventLoopServices>().stoppolltimer();
}

void KyResetLocks(bool p_full) {
  if (p_full) {
    // With lockCursor set, the script cursor survives the reset, but the busy cursor does not.
    // Both are settled before resetcursor recomputes the shape.
    if (Kybusycursor || Kyscriptcursor != 0) {
      if (!Kylockcursor) Kyscriptcursor = 0;
      Kybusycursor = false;
      KySeam<KyEventLoopServices>().resetcursor();
    }
    KyRedrawForceUnlockScreen();
    if (Kylockmenus) {
      if (Kyscreen != nullptr) Kyscreen->updatemenubar(true);
      Kylockmenus = false;
    }
    if (Kyselectionredrawpending) {
      // Lowered before the call, so a request raised during the redraw stays pending.
      Kyselectionredrawpending = false;
      KySeam<KyEventLoopServices>().redrawselection();
    }
  }
  // From here on the settings are cleared by a partial reset too.
  Kyerrorsignored = false;
  Kylockrecent = false;
  Kylockmessages = false;
  Kylockerrordialogs = false;
  // Clearing lockMoves shifts every move by the time it was paused.
  if (Kyscreen != nullptr) Kyscreen->setlockmoves(false);
  Kyerrorreportobject = nullptr;
  Kyinterrupted = false;
  Kydragspeed = 0;
  Kydynamicpathcard = nullptr;
  Kydynamicpathpending = false;
  Kyexittop = false;
}

void KySaveLocks(KyLockState &r_state) {
  KyRedrawSaveLockScreen(r_state);
  r_state.errorsignored = Kyerrorsignored ? 1 : 0;
  r_state.busycursor = Kybusycursor;
  // The busy cursor is lowered as well as saved, so the nested message starts without it; the
  // settings copied below stay in force.
  Kybusycursor = false;
  r_state.lockerrordialogs = Kylockerrordialogs;
  r_state.lockmessages = Kylockmessages;
  r_state.lockmoves = Kyscreen != nullptr && Kyscreen->getlockmoves();
  r_state.lockrecent = Kylockrecent;
  r_state.interrupted = Kyinterrupted;
  r_state.dragspeed = Kydragspeed;
  r_state.dynamicpathcard = Kydynamicpathcard;
  r_state.errorobject = Kyerrorobject;
  r_state.errorreportobject = Kyerrorreportobject;
  r_state.exittop = Kyexittop;
}

void KyRestoreLocks(const KyLockState &p_state) {
  Kybusycursor = p_state.busycursor != 0;
  KyRedrawRestoreLockScreen(p_state.lockscreencount);
  Kyerrorsignored = p_state.errorsignored != 0;
  Kyerrorreportobject = p_state.errorreportobject;
  Kylockerrordialogs = p_state.lockerrordialogs != 0;
  Kylockmessages = p_state.lockmessages != 0;
  if (Kyscreen != nullptr) Kyscreen->setlockmoves(p_state.lockmoves != 0);
  Kylockrecent = p_state.lockrecent != 0;
  Kyinterrupted = p_state.interrupted != 0;
  Kydragspeed = p_state.dragspeed;
  Kydynamicpathcard = p_state.dynamicpathcard;
  // Kyerrorobject travels with the saved state although KyResetLocks leaves it alone.
  Kyerrorobject = p_state.errorobject;
  Kyexittop = p_state.exittop != 0;
}

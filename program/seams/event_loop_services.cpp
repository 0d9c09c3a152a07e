/*
 * Hands the event loop's requests on to the object, debugger, socket and system layers. The
 * methods keep no state of their own; the selection and the default stack are reached through
 * globals.
 */
#include "program/seams/event_loop_services.h"

#include "objects/dispatcher.h"
#include "objects/object.h"
#include "objects/script_lists.h"
#include "objects/selection.h"
#include "objects/stack_cursor.h"
#include "objects/stack_open.h"
#include "script/debugger.h"
#include "services/sockets.h"
#include "services/system.h"

bool KyProgramEventLoopServices::hasopenstacks() { return KyStacksAnyOpen(); }
void KyProgramEventLoopServices::resetcursor() { KyStackCursorsReset(); }
void KyProgramEventLoopServices::redrawselection() {
  if (Kyselected != nullptr) Kyselected->redraw();
}
void KyProgramEventLoopServices::endtrace() { KyDebugEndTrace(); }
void KyProgramEventLoopServices::destroydeleted() { KyObjectsDestroyDeleted(); }
// Shutdown runs the same purge, right after disabling the front and back scripts.
void KyProgramEventLoopServices::purgescriptlists() { KyScriptListsPurge(); }
// Takes whatever Kyhomestack holds, null included; getdefaultcard, for one, tests Kydefaultstack
// before using it.
void KyProgramEventLoopServices::restoredefaultstack() { Kydefaultstack = Kyhomestack; }
// A lookup still to answer keeps the program running as a socket does.
uint16_t KyProgramEventLoopServices::opensocketcount() { return KySocketsPendingCount(); }
void KyProgramEventLoopServices::stoppolltimer() { KySystemSetPollTimer(0); }

// The open stacks' part in the update pass (core/redraw.h).
#include "core/redraw.h"
#include "objects/stack_update.h"
#include "program/seams/program_seams.h"

// Visual effects are not built in this runtime: none is ever queued, so
// there is nothing to play.
bool KyProgramRedrawServices::haseffects() { return false; }
void KyProgramRedrawServices::runeffects() {}
void KyProgramRedrawServices::dirtyallstacks() { KyStacksDirtyAll(); }
bool KyProgramRedrawServices::updatestacks() { return KyStacksUpdateWindows(); }

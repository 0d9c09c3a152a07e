/*
 * Defines the shared debugger state with its starting values: tracing off, recursion check on.
 */
#include "script/debug_state.h"

bool Kytracing = false;
uint16_t Kynbreakpoints = 0;
uint16_t Kytrydepth = 0;
uint16_t Kydebugcontext = kKyDebugContextNone;
bool Kytraceabort = false;
bool Kytracereturn = false;
KyStack *Kytracestack = nullptr;
KyWindow Kydebugwindow = nullptr;
bool Kyrecursioncheck = true;

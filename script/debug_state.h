// The debugger's state as running code sees it: whether tracing or
// breakpoints are on, how many try statements run, and the two debugger
// calls every statement runner makes. The debugger itself (a stack whose
// scripts receive "trace", "traceBreak" and "traceError") fills the hooks
// when it starts; while a hook is null that call does nothing.
//
// Main thread, script fiber only.
#ifndef KY_SCRIPT_DEBUG_STATE_H
#define KY_SCRIPT_DEBUG_STATE_H

#include <cstdint>
#include <memory>

#include "core/screen_types.h"

class KyEvalContext;
class KyHandlerList;
class KyStack;
class KyVariableExpression;
struct KyName;

// Trace each line.
extern bool Kytracing;
// Entries of the breakpoint table.
extern uint16_t Kynbreakpoints;
// Running try statements; while nonzero no error is offered to the debugger.
extern uint16_t Kytrydepth;
// The index of the execution context the debugger chose; 65535 none.
extern uint16_t Kydebugcontext;
// The debugger's abort and go-on requests, and the stack it traces (quit
// clears them so that every running handler unwinds).
extern bool Kytraceabort;
extern bool Kytracereturn;
extern KyStack *Kytracestack;
// While the debugger's message sender runs: the traced stack's window; a
// send to an object of that window reaches the front scripts only.
extern KyWindow Kydebugwindow;
// On by default: a handler run first checks the stack depth. Off while a
// debugger message runs.
extern bool Kyrecursioncheck;

enum : uint16_t { kKyDebugContextNone = 65535 };

// Tracing or breakpoints are on: statement runners then call the debugger
// before each line and offer it failed statements.
inline bool KyDebugIsActive() { return Kytracing || Kynbreakpoints != 0; }

// The debugger's calls (script/debugger.cpp). Before a statement line; may
// set Kyexittop.
void KyDebugCheckLine(KyEvalContext &x_context, uint16_t p_line, uint16_t p_column);
// A failed statement: true when the debugger was told (the caller then
// retries the statement while tracing is on).
bool KyDebugTraceError(KyEvalContext &x_context, uint16_t p_line, uint16_t p_column, uint16_t p_code);
// The variable lookup in the chosen execution context's handler, then its
// handler list (a handler list looks there last, unless the chosen context
// runs that same list).
bool KyDebugFindInContext(KyHandlerList *p_asking, KyName *p_name, std::unique_ptr<KyVariableExpression> &r_reference);

#endif

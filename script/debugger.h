// The hooks through which a debugger follows running scripts. The runtime
// has no debugger of its own: a debugger is a stack whose scripts receive
// "trace" (before a line), "traceBreak" (at a breakpoint), "traceError" (a
// statement failed), "traceDone" (a traced handler ended) and
// "updateVariable" (a watched variable changed). While such a message runs
// the script it interrupts is suspended: the runtime waits on the screen,
// dispatching, until the debugger sets traceReturn (or traceAbort).
//
// The state the statement runners test (Kytracing, Kynbreakpoints,
// Kydebugcontext), the trace stack and the return and abort flags are in
// script/debug_state.h, the watch table in core/variable.h; this file owns
// the breakpoint table, the trace settings and the messages. Objects are
// reached through script/object_model.h.
//
// Invariants:
// - a breakpoint whose object is deleted keeps its place with no object and
//   no condition, so the table's order stays what the debugger set;
// - every push on the execution-context stack made here is popped before
//   the call returns;
// - while a debugger message runs, "Kydebugresult" is the result variable
//   and tracing is off; both come back afterwards.
//
// Main thread, script fiber only.
#ifndef KY_SCRIPT_DEBUGGER_H
#define KY_SCRIPT_DEBUGGER_H

#include <cstdint>
#include <memory>

#include "core/memory.h"

class KyEvalContext;
class KyObject;
class KyStack;
struct KyName;

struct KyBreakpoint {
  KyObject *object = nullptr;
  uint32_t line = 0;
  // Null when none.
  KyOwnedBlock<char> condition;
};
extern KyBreakpoint *Kybreakpoints;

// The execution-context depth at which tracing resumes; 65535 any depth.
extern uint32_t Kytraceuntil;
enum : uint32_t { kKyTraceUntilAny = 65535 };
// Stored and reported only.
extern uint16_t Kytracedelay;
// The object whose trace ended; the event loop sends it "traceDone".
extern KyObject *Kytracedobject;
// Set while an error is being reported to the debugger.
extern bool Kyintraceerror;
// The built-in stack "Message Box", once found.
extern KyStack *Kymessageboxstack;

// Execution errors of the debugger's settings.
enum : uint16_t {
  kKyErrorDebugBadTraceNumber = 436,
  kKyErrorDebugNoTraceStack = 437,
  kKyErrorDebugObjectError = 353,
};

// An object is being deleted: its breakpoints lose their object, its
// watches go, and the traced object, trace stack and message box stack
// forget it. The object base calls this as the object goes.
void KyDebugForgetObject(KyObject *p_object);

// The breakpoint command: "traceBreak" at this line.
void KyDebugBreak(KyEvalContext &x_context, uint16_t p_line, uint16_t p_column);
// A traced handler ended: "traceDone" to its object.
void KyDebugTraceDone(KyEvalContext &x_context);
// After each event: "traceDone" to the traced object, which is forgotten.
void KyDebugEndTrace();
// A watched variable changed (told through the variable services).
void KyDebugUpdateVariable(KyEvalContext &x_context, KyName *p_variable);

// The handler runner's part in traced handlers: before running a handler of
// p_object, r_was_tracing receives the tracing state and tracing is switched
// on for an object of the trace stack while traceReturn is set; after it,
// KyDebugHandlerEnd sends "traceDone" when tracing was switched on for it.
void KyDebugHandlerBegin(KyObject *p_object, bool &r_was_tracing);
void KyDebugHandlerEnd(KyEvalContext &x_context, bool p_was_tracing);

// The text forms of the tables (the properties "breakpoints" and
// "watchedVariables"). Get puts the text into the context; Set reads the
// context's text. False only when memory runs out.
bool KyBreakpointsGet(KyEvalContext &x_context);
bool KyBreakpointsSet(KyEvalContext &x_context);
// With an object: its entries lose their object and condition. Without:
// the whole table goes.
void KyBreakpointsClear(KyObject *p_object);
bool KyWatchesGet(KyEvalContext &x_context);
bool KyWatchesSet(KyEvalContext &x_context);
void KyWatchesClear();

// The object the context's text names as a chunk (resolved with errors
// ignored); null on any failure.
KyObject *KyDebugResolveObject(KyEvalContext &x_context);

// Shows the context's value in the message box: on standard output
// without a user interface, else in the stack "Message Box".
void KyMessageBoxPut(KyEvalContext &x_context);

#endif

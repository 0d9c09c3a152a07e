// The callers of running handlers: the stack of evaluation contexts that
// entered a handler (each with the line it stood on when it called), which
// "do ... in caller" and the debugger read, and the context of the calling
// handler (Kycallerexecpoint).
//
// Invariants:
// - a command or function call pushes the calling context only around the
//   handler run it starts and pops it on every way out, so the depth after
//   a call, failed or not, is the depth before it;
// - pushes beyond the limit are skipped, so the stack lists only the
//   outermost contexts; whoever pushed pops only when its push was taken;
// - the callee's own context is never pushed by the call: the entry below
//   the top, as seen from code running in the callee, is its caller.
//
// Main thread, script fiber only.
#ifndef KY_SCRIPT_EXEC_CONTEXTS_H
#define KY_SCRIPT_EXEC_CONTEXTS_H

#include <cstdint>

#include "core/scoped_restore.h"

class KyEvalContext;

enum : uint16_t { kKyMaxExecutionContexts = 100 };

struct KyExecutionContext {
  KyEvalContext *context;
  uint16_t line;
};

extern KyExecutionContext Kyexecutioncontexts[kKyMaxExecutionContexts];
extern uint16_t Kynexecutioncontexts;

// False when the stack is full (nothing pushed; do not pop then).
bool KyExecutionContextsPush(KyEvalContext &p_context, uint16_t p_line);
void KyExecutionContextsPop();

// The evaluation context of the handler that is calling; null outside
// calls.
extern KyEvalContext *Kycallerexecpoint;

// The bookkeeping of one handler call, from construction to destruction:
// the context becomes Kycallerexecpoint (the previous one comes back) and
// is pushed with the call's line while there is room.
class KyCallerScope {
 public:
  KyCallerScope(KyEvalContext &p_context, uint16_t p_line);
  ~KyCallerScope();
  KyCallerScope(const KyCallerScope &) = delete;
  KyCallerScope &operator=(const KyCallerScope &) = delete;

 private:
  KyScopedRestore<KyEvalContext *> m_caller;
  bool m_pushed;
  uint16_t m_depth;
};

#endif

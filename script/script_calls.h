// KyScriptCalls: where a call of a command or a script function goes once
// its arguments are ready: the handler search, the front scripts and the
// message path, which the object model owns. Main thread only.
//
// Both methods do, in order: on the first execution (the call is not
// isresolved) the search of the running object's script for a handler of
// the call's name and kind, remembering it with setprivatehandler when it
// is private, then setresolved(true); then the run: a private handler
// directly, otherwise the front scripts and the running object's handle
// operation. The call itself makes the calling context Kycallerexecpoint
// and pushes it (script/exec_contexts.h) around the method, so no
// implementation repeats that.
// - callcommand: answers the run's KyExecStatus as it is; the command call
//   maps it.
// - callfunction: answers a KyExecStatus (1 normal, 4 exit handler and 8
//   pass count as done, and the value is then the result variable's); a
//   private handler that fails or passes answers an error.
#ifndef KY_SCRIPT_SCRIPT_CALLS_H
#define KY_SCRIPT_SCRIPT_CALLS_H

#include <cstdint>

class KyCommandCall;
class KyEvalContext;
class KyFunctionCall;

class KyScriptCalls {
 public:
  virtual ~KyScriptCalls() = default;
  virtual uint32_t callcommand(KyCommandCall &p_call, KyEvalContext &x_context) = 0;
  virtual uint32_t callfunction(KyFunctionCall &p_call, KyEvalContext &x_context) = 0;
};

#endif

// KyExecStatus: what every statement, handler and message send answers.
#ifndef KY_SCRIPT_EXEC_STATUS_H
#define KY_SCRIPT_EXEC_STATUS_H

#include <cstdint>

// Only error, normal, exit to top, pass, pass to top, not handled and
// handler not found ever leave a handler; the others steer the statement
// lists of loops, switches and the handler itself. Along the message path
// pass and not handled mean "go on"; any other value stops it.
enum KyExecStatus : uint32_t {
  kKyExecStatusError = 0,
  kKyExecStatusNormal = 1,  // also "handled"
  kKyExecStatusNextRepeat = 2,
  kKyExecStatusExitRepeat = 3,
  kKyExecStatusExitHandler = 4,
  kKyExecStatusBreak = 5,
  kKyExecStatusExitToTop = 6,
  kKyExecStatusReturn = 7,
  kKyExecStatusPass = 8,
  kKyExecStatusPassToTop = 9,
  kKyExecStatusNotHandled = 10,
  kKyExecStatusHandlerNotFound = 11,
};

#endif

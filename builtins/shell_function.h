// The shell function: shell(command) runs the command through the shell
// command (services/processes.h), with empty input, and answers its output;
// the result holds the exit code, or is empty for 0.
//
// Errors at the function: 540 the command does not evaluate, 541 the process
// category is disallowed, 539 the command could not start, 538 the abort key
// or quit stopped it.
//
// Main thread only.
#ifndef KY_BUILTINS_SHELL_FUNCTION_H
#define KY_BUILTINS_SHELL_FUNCTION_H

#include <cstdint>

#include "builtins/functions.h"

enum : uint16_t {
  kKyErrorShellCommand = 540,
  kKyErrorShellDisallowed = 541,
};

class KyShellFunction : public KyFunctionParams {
 public:
  explicit KyShellFunction(KyFunctionCode p_code) : KyFunctionParams(p_code) {}
  bool eval(KyEvalContext &x_context) override;
};

void KyShellFunctionRegister();

#endif

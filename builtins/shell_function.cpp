/*
 * Evaluates the command as text into the caller's context and, if the process category is allowed,
 * has the process service run it with that same context.
 */
#include "builtins/shell_function.h"

#include "builtins/statement_classes.h"
#include "core/eval_context.h"
#include "script/factories.h"
#include "services/processes.h"
#include "services/security.h"

bool KyShellFunction::eval(KyEvalContext &x_context) {
  if (m_params[0] == nullptr || !m_params[0]->eval(x_context) || !x_context.ensurestring()) {
    adderror(kKyErrorShellCommand);
    return false;
  }
  if (!KySecureModeIsAllowed(kKySecurityProcess)) {
    adderror(kKyErrorShellDisallowed);
    return false;
  }
  // A nonzero answer makes the evaluation fail, and no further error is added here.
  return KyProcessRunShell(x_context, m_line, m_column) == 0;
}

void KyShellFunctionRegister() { KyRegisterFunction(kKyFunctionShell, KyFunctionMake<KyShellFunction>); }

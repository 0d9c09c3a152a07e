// The script language's answers to the variable layer (core/variable.h,
// core/eval_context.h): the scopes of handlers, their names and conditions,
// and the debugger's message box and watches.
#ifndef KY_SCRIPT_VARIABLE_SERVICES_H
#define KY_SCRIPT_VARIABLE_SERVICES_H

#include <memory>

#include "core/eval_context.h"
#include "core/variable.h"

// The variable p_name in the handler's scope, else the handler list's.
bool KyScriptFindVariable(KyHandler *p_handler, KyHandlerList *p_list, KyName *p_name,
                          std::unique_ptr<KyVariableExpression> &r_reference);

class KyScriptVariableFinder : public KyVariableFinder {
 public:
  bool findvariable(KyHandler *p_handler, KyHandlerList *p_handler_list, KyName *p_name,
                    std::unique_ptr<KyVariableExpression> &r_reference) override;
};

class KyScriptVariableServices : public KyVariableServices {
 public:
  void messageboxput(KyEvalContext &p_context) override;
  KyName *gethandlername(KyHandler *p_handler) override;
  bool evalcondition(KyHandler *p_handler, KyEvalContext &x_context, const char *p_condition) override;
  void updatevariable(KyEvalContext &p_context, KyName *p_variable_name) override;
};

#endif

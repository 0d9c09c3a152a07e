#include "script/variable_services.h"

#include "script/debugger.h"
#include "script/handler.h"
#include "script/handler_list.h"
#include "script/variable_expression.h"

bool KyScriptFindVariable(KyHandler *p_handler, KyHandlerList *p_list, KyName *p_name,
                          std::unique_ptr<KyVariableExpression> &r_reference) {
  if (p_handler != nullptr) return p_handler->findvariable(p_name, r_reference) == kKyParseStatusNormal;
  return p_list != nullptr && p_list->findvariable(p_name, false, r_reference) == kKyParseStatusNormal;
}

bool KyScriptVariableFinder::findvariable(KyHandler *p_handler, KyHandlerList *p_handler_list, KyName *p_name,
                                          std::unique_ptr<KyVariableExpression> &r_reference) {
  return KyScriptFindVariable(p_handler, p_handler_list, p_name, r_reference);
}

void KyScriptVariableServices::messageboxput(KyEvalContext &p_context) { KyMessageBoxPut(p_context); }

KyName *KyScriptVariableServices::gethandlername(KyHandler *p_handler) {
  return p_handler != nullptr ? p_handler->getname() : nullptr;
}

bool KyScriptVariableServices::evalcondition(KyHandler *p_handler, KyEvalContext &x_context,
                                             const char *p_condition) {
  if (p_handler == nullptr || !x_context.copycstring(p_condition)) return false;
  return p_handler->evalexpression(x_context);
}

void KyScriptVariableServices::updatevariable(KyEvalContext &p_context, KyName *p_variable_name) {
  KyDebugUpdateVariable(p_context, p_variable_name);
}

/*
 * Holds two arrays of makers, one for commands and one for functions, indexed directly by code,
 * and builds script classes through them. Registering fills a slot; making a class looks the slot
 * up and calls what it finds with the code. The free functions forward to one shared table, so a
 * module must have registered its codes before scripts that use them are compiled.
 */
#include "builtins/statement_classes.h"

std::unique_ptr<KyStatement> KyBuiltinStatementFactory::newstatement(KyStatementCode p_code) {
  KyStatementConstructor t_constructor = getstatement(p_code);
  if (t_constructor != nullptr) return t_constructor(p_code);
  // Reached for an empty slot and for a code out of range alike, as getstatement answers null to
  // both.
  return KyMakeOwned<KyUnavailableStatement>(p_code);
}

std::unique_ptr<KyExpression> KyBuiltinStatementFactory::newfunction(KyFunctionCode p_code) {
  KyFunctionConstructor t_constructor = getfunction(p_code);
  if (t_constructor != nullptr) return t_constructor(p_code);
  return KyMakeOwned<KyUnavailableFunction>(p_code);
}

bool KyBuiltinStatementFactory::registerstatement(KyStatementCode p_code, KyStatementConstructor p_constructor) {
  // The range test comes first because the code then indexes the array: a code equal to the limit
  // is already one past the last slot. A refused code leaves the table unchanged.
  if (p_code >= kKyStatementCodeLimit || p_code == kKyStatementInternal || p_code == kKyStatementCommand ||
      !KyStatementCodeHasKeyword(p_code))
    return false;
  m_statements[p_code] = p_constructor;
  return true;
}

bool KyBuiltinStatementFactory::registerfunction(KyFunctionCode p_code, KyFunctionConstructor p_constructor) {
  if (p_code >= kKyFunctionCodeLimit || !KyFunctionCodeHasClass(p_code)) return false;
  m_functions[p_code] = p_constructor;
  return true;
}

KyStatementConstructor KyBuiltinStatementFactory::getstatement(KyStatementCode p_code) const {
  return p_code < kKyStatementCodeLimit ? m_statements[p_code] : nullptr;
}

KyFunctionConstructor KyBuiltinStatementFactory::getfunction(KyFunctionCode p_code) const {
  return p_code < kKyFunctionCodeLimit ? m_functions[p_code] : nullptr;
}

KyBuiltinStatementFactory &KyBuiltinStatements() {
  // Built on the first call, so registration can't run ahead of the table's construction.
  static KyBuiltinStatementFactory s_statements;
  return s_statements;
}

bool KyRegisterStatement(KyStatementCode p_code, KyStatementConstructor p_constructor) {
  return KyBuiltinStatements().registerstatement(p_code, p_constructor);
}

bool KyRegisterFunction(KyFunctionCode p_code, KyFunctionConstructor p_constructor) {
  return KyBuiltinStatements().registerfunction(p_code, p_constructor);
}

KyStatementConstructor KyGetStatementConstructor(KyStatementCode p_code) {
  return KyBuiltinStatements().getstatement(p_code);
}

KyFunctionConstructor KyGetFunctionConstructor(KyFunctionCode p_code) {
  return KyBuiltinStatements().getfunction(p_code);
}

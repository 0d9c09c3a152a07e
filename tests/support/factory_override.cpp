/*
 * Places one statement class in front of the factory in use. The chosen code is answered from the
 * override's own table; other statements and all functions go to the previous factory.
 */
#include "support/factory_override.h"

KyStatementOverride::OneStatement::OneStatement(KyStatementCode p_code, KyStatementConstructor p_constructor)
    : m_code(p_code), m_next(KySeam<KyStatementFactory>()) {
  registerstatement(p_code, p_constructor);
}

std::unique_ptr<KyStatement> KyStatementOverride::OneStatement::newstatement(KyStatementCode p_code) {
  if (p_code == m_code) return KyBuiltinStatementFactory::newstatement(p_code);
  return m_next.newstatement(p_code);
}

std::unique_ptr<KyExpression> KyStatementOverride::OneStatement::newfunction(KyFunctionCode p_code) {
  return m_next.newfunction(p_code);
}

// m_fake is built first and captures the current factory; installed earlier, it would forward to
// itself.
KyStatementOverride::KyStatementOverride(KyStatementCode p_code, KyStatementConstructor p_constructor)
    : m_fake(p_code, p_constructor), m_use(m_fake) {}

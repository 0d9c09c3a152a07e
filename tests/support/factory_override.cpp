#include "support/factory_override.h"

KyStatementOverride::KyStatementOverride(KyStatementCode p_code, KyStatementConstructor p_constructor)
    : m_code(p_code), m_saved(KyGetStatementConstructor(p_code)) {
  KyRegisterStatement(p_code, p_constructor);
}

KyStatementOverride::~KyStatementOverride() { KyRegisterStatement(m_code, m_saved); }

KyFactorySnapshot::KyFactorySnapshot() {
  for (uint32_t t_code = 0; t_code < kKyStatementCodeLimit; t_code++)
    m_statements.push_back(KyGetStatementConstructor(static_cast<KyStatementCode>(t_code)));
  for (uint32_t t_code = 0; t_code < kKyFunctionCodeLimit; t_code++)
    m_functions.push_back(KyGetFunctionConstructor(static_cast<KyFunctionCode>(t_code)));
}

void KyFactorySnapshot::restore() const {
  for (uint32_t t_code = 0; t_code < kKyStatementCodeLimit; t_code++)
    KyRegisterStatement(static_cast<KyStatementCode>(t_code), m_statements[t_code]);
  for (uint32_t t_code = 0; t_code < kKyFunctionCodeLimit; t_code++)
    KyRegisterFunction(static_cast<KyFunctionCode>(t_code), m_functions[t_code]);
}

KyBareFactories::KyBareFactories() {
  for (uint32_t t_code = 0; t_code < kKyStatementCodeLimit; t_code++)
    KyRegisterStatement(static_cast<KyStatementCode>(t_code), nullptr);
  for (uint32_t t_code = 0; t_code < kKyFunctionCodeLimit; t_code++)
    KyRegisterFunction(static_cast<KyFunctionCode>(t_code), nullptr);
}

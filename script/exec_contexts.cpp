#include "script/exec_contexts.h"

KyExecutionContext Kyexecutioncontexts[kKyMaxExecutionContexts];
uint16_t Kynexecutioncontexts = 0;
KyEvalContext *Kycallerexecpoint = nullptr;

bool KyExecutionContextsPush(KyEvalContext &p_context, uint16_t p_line) {
  if (Kynexecutioncontexts >= kKyMaxExecutionContexts) return false;
  Kyexecutioncontexts[Kynexecutioncontexts].context = &p_context;
  Kyexecutioncontexts[Kynexecutioncontexts].line = p_line;
  Kynexecutioncontexts++;
  return true;
}

void KyExecutionContextsPop() {
  if (Kynexecutioncontexts == 0) return;
  Kynexecutioncontexts--;
  Kyexecutioncontexts[Kynexecutioncontexts].context = nullptr;
}

KyCallerScope::KyCallerScope(KyEvalContext &p_context, uint16_t p_line)
    : m_previous(Kycallerexecpoint), m_pushed(KyExecutionContextsPush(p_context, p_line)) {
  Kycallerexecpoint = &p_context;
}

KyCallerScope::~KyCallerScope() {
  if (m_pushed) KyExecutionContextsPop();
  Kycallerexecpoint = m_previous;
}

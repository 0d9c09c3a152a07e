/*
 * Keeps the callers of running handlers in a fixed array, where Kynexecutioncontexts is both the
 * depth and the next free slot, and ties each handler call's push to a scope object.
 */
#include "script/exec_contexts.h"

#include "core/assert.h"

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

// The depth is taken after the push: 3 becomes 4, while a full stack stays at 100 and the
// destructor then pops nothing.
KyCallerScope::KyCallerScope(KyEvalContext &p_context, uint16_t p_line)
    : m_caller(Kycallerexecpoint, &p_context),
      m_pushed(KyExecutionContextsPush(p_context, p_line)),
      m_depth(Kynexecutioncontexts) {}

// The caller comes back when m_caller goes, after the pop.
KyCallerScope::~KyCallerScope() {
  // The handler run popped whatever it pushed.
  KY_ASSERT(Kynexecutioncontexts == m_depth);
  if (m_pushed) KyExecutionContextsPop();
}

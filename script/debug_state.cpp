#include "script/debug_state.h"

bool Kytracing = false;
uint16_t Kynbreakpoints = 0;
uint16_t Kytrydepth = 0;
uint16_t Kydebugcontext = kKyDebugContextNone;
bool Kytraceabort = false;
bool Kytracereturn = false;
KyStack *Kytracestack = nullptr;
KyWindow Kydebugwindow = nullptr;
bool Kyrecursioncheck = true;
KyDebugHooks Kydebughooks = {nullptr, nullptr, nullptr};

void KyDebugCheckLine(KyEvalContext &x_context, uint16_t p_line, uint16_t p_column) {
  if (Kydebughooks.checkline != nullptr) Kydebughooks.checkline(x_context, p_line, p_column);
}

bool KyDebugTraceError(KyEvalContext &x_context, uint16_t p_line, uint16_t p_column, uint16_t p_code) {
  return Kydebughooks.traceerror != nullptr && Kydebughooks.traceerror(x_context, p_line, p_column, p_code);
}

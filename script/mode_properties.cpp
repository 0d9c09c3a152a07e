/*
 * Keeps one pointer to the build mode and forwards global property reads and writes to it,
 * answering not handled while it is null.
 */
#include "script/mode_properties.h"

#include "core/assert.h"

namespace {
KyModeProperties *s_mode = nullptr;
}

void KyModePropertiesInstall(KyModeProperties *p_mode) {
  // Installing the same mode again passes the assertion.
  KY_ASSERT(s_mode == nullptr || s_mode == p_mode);
  s_mode = p_mode;
}

KyExecStatus KyModePropertiesGetGlobal(KyPropertyCode p_which, KyEvalContext &r_value) {
  return s_mode != nullptr ? s_mode->getglobal(p_which, r_value) : kKyExecStatusNotHandled;
}

KyExecStatus KyModePropertiesSetGlobal(KyPropertyCode p_which, KyEvalContext &p_value) {
  return s_mode != nullptr ? s_mode->setglobal(p_which, p_value) : kKyExecStatusNotHandled;
}

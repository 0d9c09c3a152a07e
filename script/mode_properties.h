// What a property without a target needs of the build mode, which sits
// above the script language: a first and last chance at codes the catalogue
// of global settings does not know.
//
// Contract: the build mode installs its answers once at engine start-up.
// Both members answer kKyExecStatusNormal when the mode read or wrote the
// setting and kKyExecStatusNotHandled (10) when it did not; the caller then
// reports its own error. Until a mode is installed every code is not
// handled.
//
// Main thread (script fiber) only.
#ifndef KY_SCRIPT_MODE_PROPERTIES_H
#define KY_SCRIPT_MODE_PROPERTIES_H

#include "script/exec_status.h"
#include "script/keyword_codes.h"

class KyEvalContext;

class KyModeProperties {
 public:
  virtual KyExecStatus getglobal(KyPropertyCode p_which, KyEvalContext &r_value) = 0;
  virtual KyExecStatus setglobal(KyPropertyCode p_which, KyEvalContext &p_value) = 0;

 protected:
  ~KyModeProperties() = default;
};

void KyModePropertiesInstall(KyModeProperties *p_mode);
// Through the installed mode; not handled without one.
KyExecStatus KyModePropertiesGetGlobal(KyPropertyCode p_which, KyEvalContext &r_value);
KyExecStatus KyModePropertiesSetGlobal(KyPropertyCode p_which, KyEvalContext &p_value);

#endif

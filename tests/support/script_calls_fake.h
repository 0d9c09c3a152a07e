// KyFakeScriptCalls: command and function calls of scripts that go to a
// test's functions, or nowhere (every call finds no handler) when a
// function is not set. Put it in place with KySeamOverride<KyScriptCalls>.
#ifndef KY_TESTS_SUPPORT_SCRIPT_CALLS_FAKE_H
#define KY_TESTS_SUPPORT_SCRIPT_CALLS_FAKE_H

#include <functional>

#include "script/exec_status.h"
#include "script/script_calls.h"

class KyFakeScriptCalls : public KyScriptCalls {
 public:
  std::function<uint32_t(KyCommandCall &, KyEvalContext &)> command;
  std::function<uint32_t(KyFunctionCall &, KyEvalContext &)> function;

  uint32_t callcommand(KyCommandCall &p_call, KyEvalContext &x_context) override {
    return command ? command(p_call, x_context) : kKyExecStatusHandlerNotFound;
  }
  uint32_t callfunction(KyFunctionCall &p_call, KyEvalContext &x_context) override {
    return function ? function(p_call, x_context) : kKyExecStatusHandlerNotFound;
  }
};

#endif

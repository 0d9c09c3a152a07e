// The caller bookkeeping of command and function calls, seen from script:
// "do ... in caller" reaches the calling handler's variables, and the stack
// of running contexts is as deep after a call as before it, whatever way
// the call ended.
#include "script/exec_contexts.h"

#include <gtest/gtest.h>

#include <string>

#include "builtins/control.h"
#include "builtins/do.h"
#include "builtins/put.h"
#include "core/eval_context.h"
#include "core/names.h"
#include "script/handler.h"
#include "script/statement.h"
#include "support/script_calls_fake.h"
#include "support/seam_override.h"
#include "support/script_harness.h"

namespace {

class ExecContextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyControlRegisterStatements();
    KyPutRegisterStatements();
    KyDoRegisterStatements();
  }
  void TearDown() override {
    EXPECT_EQ(Kynexecutioncontexts, 0u);
    EXPECT_EQ(Kycallerexecpoint, nullptr);
  }

  // Runs handler t of the script with the global g emptied first.
  KyScriptOutcome run(const std::string &p_script) {
    harness.setglobal("g", "");
    if (!harness.load(p_script)) {
      ADD_FAILURE() << "does not parse:\n" << p_script << harness.parseerrors();
      return KyScriptOutcome{};
    }
    return harness.call("t");
  }

  KyScriptHarness harness;
};

TEST_F(ExecContextsTest, DoInCallerReadsAndWritesTheCallersLocal) {
  struct Case {
    const char *name;
    const char *script;
    const char *g;
  };
  const Case kCases[] = {
      {"command call",
       "global g\n"
       "on t\n  put 1 into x\n  bump\n  put x into g\nend t\n"
       "on bump\n  do \"put x + 1 into x\" in caller\nend bump\n",
       "2"},
      // The callee's own x is a different variable and stays as it was.
      {"callee local of the same name",
       "global g\n"
       "on t\n  put 1 into x\n  bump\n  put x after g\nend t\n"
       "on bump\n  put 5 into x\n  do \"put x + 10 into x\" in caller\n  put x & \",\" into g\nend bump\n",
       "5,11"},
      {"function call",
       "global g\n"
       "on t\n  put 10 into x\n  put twice() into y\n  put x & \",\" & y into g\nend t\n"
       "function twice\n  do \"put x * 2 into x\" in caller\n  return 7\nend twice\n",
       "20,7"},
      // Two levels down, the caller is the middle handler, not the first.
      {"nested calls",
       "global g\n"
       "on t\n  put 100 into x\n  mid\n  put x after g\nend t\n"
       "on mid\n  put 20 into x\n  inner\n  put x & \",\" after g\nend mid\n"
       "on inner\n  do \"put x + 1 into x\" in caller\nend inner\n",
       "21,100"},
      // A local the text makes belongs to the caller's run.
      {"new local in the caller",
       "global g\n"
       "on t\n  make\n  put fresh into g\nend t\n"
       "on make\n  do \"put 3 into fresh\" in caller\nend make\n",
       "3"},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.name);
    KyScriptOutcome t_outcome = run(t_case.script);
    EXPECT_EQ(t_outcome.status, kKyExecStatusNormal) << t_outcome.execerrors;
    EXPECT_EQ(harness.global("g"), t_case.g);
    EXPECT_EQ(Kynexecutioncontexts, 0u);
  }
}

// What the called handler sees: the calling context as Kycallerexecpoint,
// pushed with the line of the call.
KyName *g_caller_name = nullptr;
uint16_t g_caller_line = 0;
uint16_t g_depth = 0;

uint32_t RecordingCommandCall(KyCommandCall &p_call, KyEvalContext &x_context) {
  g_depth = Kynexecutioncontexts;
  g_caller_name = Kycallerexecpoint != nullptr && Kycallerexecpoint->gethandler() != nullptr
                      ? Kycallerexecpoint->gethandler()->getname()
                      : nullptr;
  g_caller_line = g_depth > 0 && Kyexecutioncontexts[g_depth - 1].context == &x_context
                      ? Kyexecutioncontexts[g_depth - 1].line
                      : 0;
  return KyHandlerCallCommand(p_call, x_context);
}

TEST_F(ExecContextsTest, CallMakesTheCallingContextTheCallerWhileItRuns) {
  KyFakeScriptCalls t_calls;
  t_calls.command = RecordingCommandCall;
  KySeamOverride<KyScriptCalls> t_use(t_calls);
  KyScriptOutcome t_outcome = run("on t\n  put 1 into x\n  callee\nend t\non callee\nend callee\n");
  EXPECT_EQ(t_outcome.status, kKyExecStatusNormal) << t_outcome.execerrors;
  EXPECT_EQ(g_depth, 1u);
  ASSERT_NE(g_caller_name, nullptr);
  EXPECT_STREQ(KyNameGetCString(g_caller_name), "t");
  EXPECT_EQ(g_caller_line, 3u);
}

// Each body fails a call in some way inside try, then asks for its caller.
// t was run from outside, so it has none: 778 shows the depth came back to
// where it was, while a leaked entry would let the text run.
TEST_F(ExecContextsTest, StackIsBalancedAfterCallsThatFail) {
  const char *kFailures[] = {
      "nosuch",                   // no handler: 573
      "put nosuch() into y",      // no function handler: 219
      "fails",                    // the handler's statement fails
      "put fails2() into y",      // a function handler that fails
      "deeper",                   // fails two calls down
      "put fails2() + 1 into y",  // inside an operator
      "throws",                   // a throw through the call
  };
  const std::string kHandlers =
      "on fails\n  put 1 / 0 into z\nend fails\n"
      "function fails2\n  fails\n  return 1\nend fails2\n"
      "on deeper\n  fails\nend deeper\n"
      "on throws\n  throw \"x\"\nend throws\n";
  for (const char *t_failure : kFailures) {
    SCOPED_TRACE(t_failure);
    std::string t_script = std::string("global g\non t\n  try\n    ") + t_failure +
                           "\n  catch e\n    put \"caught\" into g\n  end try\n"
                           "  do \"put 1 into g\" in caller\nend t\n" +
                           kHandlers;
    KyScriptOutcome t_outcome = run(t_script);
    EXPECT_EQ(t_outcome.status, kKyExecStatusError);
    EXPECT_EQ(harness.global("g"), "caught");
    EXPECT_EQ(t_outcome.execerrors.substr(0, 6), "778,8,") << t_outcome.execerrors;
    EXPECT_EQ(Kynexecutioncontexts, 0u);
    EXPECT_EQ(Kycallerexecpoint, nullptr);
  }
}

// A failure that is not caught unwinds every handler; so does exit to top.
TEST_F(ExecContextsTest, StackIsEmptyAfterUnwinding) {
  const char *kScripts[] = {
      "on t\n  mid\nend t\non mid\n  put inner() into y\nend mid\nfunction inner\n  nosuch\nend inner\n",
      "on t\n  mid\nend t\non mid\n  put inner() into y\nend mid\nfunction inner\n  exit to top\nend inner\n",
  };
  for (const char *t_script : kScripts) {
    SCOPED_TRACE(t_script);
    run(t_script);
    EXPECT_EQ(Kynexecutioncontexts, 0u);
    EXPECT_EQ(Kycallerexecpoint, nullptr);
  }
}

}  // namespace

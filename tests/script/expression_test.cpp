// Calls of script functions and comparisons run as script text.
#include "script/expression.h"

#include <gtest/gtest.h>

#include <string>

#include "builtins/control.h"
#include "builtins/put.h"
#include "support/script_harness.h"

namespace {

class ExpressionScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KyControlRegisterStatements();
    KyPutRegisterStatements();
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

// A function whose name is also a constant's is called when "(" follows;
// the bare word stays the constant.
TEST_F(ExpressionScriptTest, ConstantNameFollowedByParenthesisCallsTheFunction) {
  const char *kFunctions =
      "function five\n  return 5 * 2\nend five\n"
      "function empty x\n  return \"[\" & x & \"]\"\nend empty\n";
  struct Case {
    const char *statement;
    const char *g;
  };
  const Case kCases[] = {
      {"put five() into g", "10"},
      {"put five () + five into g", "15"},
      {"put empty(7) & empty into g", "[7]"},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.statement);
    KyScriptOutcome t_outcome =
        run(std::string("global g\non t\n  ") + t_case.statement + "\nend t\n" + kFunctions);
    EXPECT_EQ(t_outcome.status, kKyExecStatusNormal) << t_outcome.execerrors;
    EXPECT_EQ(harness.global("g"), t_case.g);
  }
}

// The left operand of "=" is the global's text before the right operand's
// function changed it.
TEST_F(ExpressionScriptTest, ComparisonKeepsTheLeftValueWhenTheRightChangesIt) {
  struct Case {
    const char *returned;
    const char *r;
  };
  const Case kCases[] = {
      {"abc", "true"},
      {"xyz", "false"},
  };
  for (const Case &t_case : kCases) {
    SCOPED_TRACE(t_case.returned);
    std::string t_script =
        "global g\n"
        "on t\n"
        "  put \"ab\" & \"c\" into g\n"
        "  put g = change() into r\n"
        "  put r & \",\" & g into g\n"
        "end t\n"
        "function change\n"
        "  put \"x\" & \"yz\" into g\n"
        "  return \"" + std::string(t_case.returned) + "\"\n"
        "end change\n";
    KyScriptOutcome t_outcome = run(t_script);
    EXPECT_EQ(t_outcome.status, kKyExecStatusNormal) << t_outcome.execerrors;
    EXPECT_EQ(harness.global("g"), std::string(t_case.r) + ",xyz");
  }
}

}  // namespace

// The short paths of the hot loops, run as scripts: arithmetic over numbers
// and plain variables, the counter of repeat with, and handler runs that
// reuse the frame of the run before. Each must give what the full path
// gives, values, errors and their places alike.
#include <gtest/gtest.h>

#include "builtins/control_cases.h"
#include "builtins/text_functions.h"
#include "core/error_list.h"
#include "script/operators.h"
#include "support/test_text.h"

namespace {

using KyRunPathsTest = KyControlScriptTest;

TEST_F(KyRunPathsTest, ArithmeticOverVariablesAndNumbers) {
  const KyRunCase t_cases[] = {
      {"numbers and text numbers", "  put p1 into a\n  put 2 into b\n  put (a + b) * 3 - a / 2 into g", "4", "16",
       kKyExecStatusNormal, "", nullptr},
      {"empty reads as 0", "  put empty into a\n  put a + 7 into g", "", "7", kKyExecStatusNormal, "", nullptr},
      {"signs", "  put p1 into a\n  put - a + - - 2 into g", "5", "-3", kKyExecStatusNormal, "", nullptr},
      {"mod, div and power", "  put p1 into a\n  put a mod 4 & \",\" & a div 4 & \",\" & 2 ^ a into g", "10",
       "2,2,1024", kKyExecStatusNormal, "", nullptr},
      {"an element on the right", "  put p1 into a[1]\n  put 1 + a into b\n  put b[1] into g", "5", "6",
       kKyExecStatusNormal, "", nullptr},
      {"into a local never given a value", "  put 2 * 3 into x\n  put x & \",\" & x + 1 into g", "", "6,7",
       kKyExecStatusNormal, "", nullptr},
      {"into an element", "  put p1 into a\n  put a - 1 into b[a]\n  put b[a] into g", "3", "2", kKyExecStatusNormal,
       "", nullptr},
      // A local never given a value reads as its name, which is no number.
      {"unset local", "  put x + 1 into g", "", "", kKyExecStatusError,
       ErrorList({{394, 3, 7}, {kKyErrorPutBadSource, 3, 1}, {kKyErrorStatementFailed, 3, 1, "main"},
                  {kKyErrorHandlerFailed, 0, 0}}),
       nullptr},
      {"text that is no number", "  put p1 into a\n  put 2 * (1 + a) into g", "abc", "", kKyExecStatusError,
       ErrorList({{395, 4, 12}, {595, 4, 7}, {kKyErrorPutBadSource, 4, 1}, {kKyErrorStatementFailed, 4, 1, "main"},
                  {kKyErrorHandlerFailed, 0, 0}}),
       nullptr},
      {"division by zero", "  put p1 into a\n  put 1 / (a - a) into g", "3", "", kKyExecStatusError,
       ErrorList({{379, 4, 7}, {kKyErrorPutBadSource, 4, 1}, {kKyErrorStatementFailed, 4, 1, "main"},
                  {kKyErrorHandlerFailed, 0, 0}}),
       nullptr},
  };
  for (const KyRunCase &t_case : t_cases) Run(t_case);
}

TEST_F(KyRunPathsTest, RepeatWithCounter) {
  const KyRunCase t_cases[] = {
      {"a parameter as counter", "  repeat with p1 = 1 to 3\n    put p1 after g\n  end repeat", "x", "123",
       kKyExecStatusNormal, "", nullptr},
      {"the body puts text in it", "  repeat with i = 1 to 9\n    put i after g\n"
                                   "    if i is 1 then put \"4\" & empty into i\n  end repeat",
       "", "156789", kKyExecStatusNormal, "", nullptr},
      {"the body puts no number in it", "  repeat with i = 1 to 9\n    put i after g\n    put \"q\" into i\n"
                                        "  end repeat",
       "", "1", kKyExecStatusError,
       ErrorList({{kKyErrorRepeatVariable, 3, 1}, {kKyErrorStatementFailed, 3, 1, "main"},
                  {kKyErrorHandlerFailed, 0, 0}}),
       nullptr},
      // A declared global is no slot of the handler.
      {"a global counter", "  global k\n  repeat with k = 2 to 3\n    put k after g\n  end repeat\n  put k after g",
       "", "233", kKyExecStatusNormal, "", nullptr},
  };
  for (const KyRunCase &t_case : t_cases) Run(t_case);
}

// The key walk's snapshot grows past its first guess of the key texts.
TEST_F(KyRunPathsTest, KeyWalkOfLongKeys) {
  const std::string t_long(300, 'k');
  const KyRunCase t_cases[] = {
      {"many long keys", "  repeat with i = 1 to 40\n    put i into a[\"a key longer than eight bytes, number \" & i]\n"
                         "  end repeat\n  put 0 into n\n  repeat for each key k in a\n    put n + a[k] into n\n"
                         "  end repeat\n  put n into g",
       "", "820", kKyExecStatusNormal, "", nullptr},
      {"one key longer than the first guess", "  put 1 into a[p1]\n  repeat for each key k in a\n    put k into g\n"
                                              "  end repeat",
       t_long.c_str(), t_long.c_str(), kKyExecStatusNormal, "", nullptr},
  };
  for (const KyRunCase &t_case : t_cases) Run(t_case);
}

class KyHandlerFrameTest : public KyControlScriptTest {
 protected:
  void SetUp() override {
    KyControlScriptTest::SetUp();
    KyTextFunctionsRegister();
  }
};

// A run after another starts over: no value of the last run's parameters or
// locals is left, however the run before ended.
TEST_F(KyHandlerFrameTest, EachRunStartsOver) {
  ASSERT_TRUE(m_harness.load("on main\n  global g\n  repeat with i = 1 to 3\n    put f(i) & \";\" after g\n"
                             "  end repeat\n  put f(7, 8, 9) & \";\" & f() after g\nend main\n"
                             "function f a\n  put x & a & \",\" & the paramCount & \",\" & param(3) into r\n"
                             "  put \"set\" into x\n  put \"set\" into a\n  return r\nend f\n"))
      << m_harness.parseerrors();
  KyScriptOutcome t_out = m_harness.call("main");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("g"), "x1,1,;x2,1,;x3,1,;x7,3,9;x,0,");
}

// A run inside a run (recursion) has variables of its own, and the outer
// run's frame is whole again afterwards, also for the next outermost run.
TEST_F(KyHandlerFrameTest, RecursiveRunsHaveTheirOwn) {
  ASSERT_TRUE(m_harness.load("on main\n  global g\n  put fact(5) & \",\" & fact(3) & \",\" & fact(1) into g\n"
                             "end main\n"
                             "function fact n\n  put n into mine\n  if n <= 1 then return 1\n"
                             "  put fact(n - 1) into t\n  return mine * t\nend fact\n"))
      << m_harness.parseerrors();
  KyScriptOutcome t_out = m_harness.call("main");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("g"), "120,6,1");
}

// A parameter passed by reference is the caller's variable: the end of the
// run leaves it alone, and the next run reaches it again.
TEST_F(KyHandlerFrameTest, ByReferenceParametersStayTheCallers) {
  ASSERT_TRUE(m_harness.load("on main\n  global g\n  put 1 into v\n  bump v\n  bump v\n  put \"<\" & v & \">\" into w\n"
                             "  bump w\n  put v & w into g\nend main\n"
                             "on bump @p, q\n  put p & \"+\" into p\n  put \"local\" into q\nend bump\n"))
      << m_harness.parseerrors();
  KyScriptOutcome t_out = m_harness.call("main");
  EXPECT_EQ(t_out.status, kKyExecStatusNormal) << t_out.execerrors;
  EXPECT_EQ(m_harness.global("g"), "1++<1++>+");
}

}  // namespace
